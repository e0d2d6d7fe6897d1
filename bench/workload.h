// The standard workload's data: the xorshift64* generator, the N-record data set drawn from
// seed 42, the seek keys (seed 43) and the updates (seed 44), and the figures its checks expect.
// Every implementation that regenerates the data from the same rules gets the same bytes, which
// is what lets Tarnwick and other systems be measured on identical work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

inline constexpr uint64_t kDatasetSeed = 42;
inline constexpr uint64_t kSeekSeed = 43;
inline constexpr uint64_t kUpdateSeed = 44;
inline constexpr int32_t kDefaultRecords = 100000;
inline constexpr int32_t kLookups = 100000;  // seeks of W4, updates of W7

// One record's stored text is its five fields side by side, without the deletion flag.
inline constexpr int32_t kNameWidth = 20;
inline constexpr int32_t kCityWidth = 15;
inline constexpr int32_t kAgeWidth = 3;
inline constexpr int32_t kBornWidth = 8;
inline constexpr int32_t kAmountWidth = 10;
inline constexpr int32_t kRecordTextWidth =
    kNameWidth + kCityWidth + kAgeWidth + kBornWidth + kAmountWidth;

// xorshift64* over a 64-bit state; all arithmetic wraps modulo 2^64.
class XorShift64Star {
 public:
  explicit XorShift64Star(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t x = state_;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    state_ = x;
    return x * 0x2545F4914F6CDD1DULL;
  }
  // Plain modulo, bias and all: the data set is defined by it.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }

 private:
  uint64_t state_;
};

struct DatasetRecord {
  std::string name;  // the letters only, 5..12 of them
  int32_t city = 0;  // 0..49: CITY is "CITY%02d"
  int32_t age = 0;   // 0..99
  int32_t year = 0, month = 0, day = 0;
  int32_t cents = 0;  // AMOUNT is cents / 100

  std::string CityText() const;    // "CITY07"
  std::string BornText() const;    // "CCYYMMDD"
  std::string AmountText() const;  // "%7d.%02d", 10 characters
  std::string PaddedName() const;  // NAME blank-padded to 20: the full key of the index
  // The 56-byte stored text: NAME C20, CITY C15, AGE N3, BORN D8, AMOUNT N10.2.
  std::string Text() const;
};

// Records 1..n (element i is record i + 1), drawn from the seed-42 generator.
std::vector<DatasetRecord> MakeDataset(int32_t n);

// W4: the record number (1..n) whose NAME lookup i uses, for `count` lookups (seed 43).
std::vector<int32_t> MakeSeekRecords(int32_t n, int32_t count);

struct AgeUpdate {
  int32_t record = 0;  // 1..n
  int32_t age = 0;
};
// W7: `count` updates, record number then age drawn in that order (seed 44).
std::vector<AgeUpdate> MakeUpdates(int32_t n, int32_t count);

// FNV-1a 64 over every record's 56-byte text, concatenated.
uint64_t DatasetFnv1a(const std::vector<DatasetRecord>& records);
int64_t AgeSum(const std::vector<DatasetRecord>& records);
// The W6 count: records with AGE > 50 and CITY = "CITY07".
int64_t FilterCount(const std::vector<DatasetRecord>& records);
// The AGE sum once every update is applied in order.
int64_t AgeSumAfterUpdates(const std::vector<DatasetRecord>& records,
                           const std::vector<AgeUpdate>& updates);

}  // namespace tarnwick
