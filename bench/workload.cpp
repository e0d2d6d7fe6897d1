/*
 * Generates the benchmark's records, seeks and updates from fixed seeds and computes the figures a
 * run is checked against. Each Make function starts its own generator, so the three sequences
 * don't disturb one another. Within a sequence the order of draws is part of the data: an added,
 * dropped or moved draw changes everything after it. The hash, sums and counts are worked out from
 * the records in memory, independently of any database engine.
 */
#include "workload.h"

#include <cstdio>

namespace tarnwick {

namespace {

constexpr int32_t kFilterCity = 7;
constexpr int32_t kFilterAgeAbove = 50;

bool IsLeapYear(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table unchecked.
int32_t DaysInMonth(int32_t year, int32_t month) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::string DatasetRecord::CityText() const {
  char text[16];
  std::snprintf(text, sizeof text, "CITY%02d", static_cast<int>(city));
  return text;
}

std::string DatasetRecord::BornText() const {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", static_cast<int>(year), static_cast<int>(month),
                static_cast<int>(day));
  return text;
}

// Blank-padded on the left: 1234567 cents give "  12345.67". The split by division and remainder
// expects cents not to be negative.
std::string DatasetRecord::AmountText() const {
  char text[16];
  std::snprintf(text, sizeof text, "%7d.%02d", static_cast<int>(cents / 100),
                static_cast<int>(cents % 100));
  return text;
}

// The resize would also cut a longer name, but generated names have at most 12 letters.
std::string DatasetRecord::PaddedName() const {
  std::string padded = name;
  padded.resize(kNameWidth, ' ');
  return padded;
}

std::string DatasetRecord::Text() const {
  std::string text = PaddedName();
  std::string cityText = CityText();
  // CITY07 is followed by 9 blanks, so the next field starts at a fixed offset.
  cityText.resize(kCityWidth, ' ');
  text += cityText;
  char ageText[8];
  std::snprintf(ageText, sizeof ageText, "%3d", static_cast<int>(age));
  text += ageText;
  text += BornText();
  text += AmountText();
  return text;
}

std::vector<DatasetRecord> MakeDataset(int32_t n) {
  XorShift64Star random(kDatasetSeed);
  std::vector<DatasetRecord> records(n > 0 ? static_cast<size_t>(n) : 0);
  for (DatasetRecord& record : records) {
    const uint32_t length = 5 + random.Below(8);
    for (uint32_t i = 0; i < length; ++i)
      record.name += static_cast<char>('A' + random.Below(26));
    record.city = static_cast<int32_t>(random.Below(50));
    record.age = static_cast<int32_t>(random.Below(100));
    record.year = 1930 + static_cast<int32_t>(random.Below(80));
    record.month = 1 + static_cast<int32_t>(random.Below(12));
    // Drawn after year and month because its range depends on them: February 2000 allows 29 days,
    // February 2001 only 28.
    record.day = 1 + static_cast<int32_t>(random.Below(DaysInMonth(record.year, record.month)));
    record.cents = static_cast<int32_t>(random.Below(10000000));
  }
  return records;
}

// With a positive count, n must be at least 1, since the draw is a remainder by n. Records may
// repeat.
std::vector<int32_t> MakeSeekRecords(int32_t n, int32_t count) {
  XorShift64Star random(kSeekSeed);
  std::vector<int32_t> records;
  records.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (int32_t i = 0; i < count; ++i)
    records.push_back(static_cast<int32_t>(random.Below(static_cast<uint32_t>(n))) + 1);
  return records;
}

std::vector<AgeUpdate> MakeUpdates(int32_t n, int32_t count) {
  XorShift64Star random(kUpdateSeed);
  std::vector<AgeUpdate> updates(count > 0 ? static_cast<size_t>(count) : 0);
  for (AgeUpdate& update : updates) {
    update.record = static_cast<int32_t>(random.Below(static_cast<uint32_t>(n))) + 1;
    update.age = static_cast<int32_t>(random.Below(100));
  }
  return updates;
}

uint64_t DatasetFnv1a(const std::vector<DatasetRecord>& records) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const DatasetRecord& record : records) {
    for (const char c : record.Text()) {
      // The cast keeps bytes above 127 from being sign-extended into the upper hash bits.
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ULL;
    }
  }
  return hash;
}

int64_t AgeSum(const std::vector<DatasetRecord>& records) {
  int64_t sum = 0;
  for (const DatasetRecord& record : records)
    sum += record.age;
  return sum;
}

int64_t FilterCount(const std::vector<DatasetRecord>& records) {
  int64_t count = 0;
  for (const DatasetRecord& record : records) {
    if (record.age > kFilterAgeAbove && record.city == kFilterCity) ++count;
  }
  return count;
}

// Later updates of a record replace earlier ones: ages 10 and 20 with updates (2, 5) and (2, 7)
// sum to 17. Record numbers outside the data set are skipped.
int64_t AgeSumAfterUpdates(const std::vector<DatasetRecord>& records,
                           const std::vector<AgeUpdate>& updates) {
  std::vector<int32_t> ages;
  ages.reserve(records.size());
  for (const DatasetRecord& record : records)
    ages.push_back(record.age);
  for (const AgeUpdate& update : updates) {
    if (update.record >= 1 && static_cast<size_t>(update.record) <= ages.size())
      ages[static_cast<size_t>(update.record) - 1] = update.age;
  }
  int64_t sum = 0;
  for (const int32_t age : ages)
    sum += age;
  return sum;
}

}  // namespace tarnwick
