// Model-based test of key upkeep: a table with a character, a numeric, a date and a unique
// index is driven by thousands of seeded random appends, key-changing rewrites, rewrites that
// keep every key, deletes and recalls, packs and range removals. After every step each index is
// walked and compared with an ordered multimap of (key, record) kept in step with an in-memory
// copy of the table; every few steps, and after every pack and removal, command 34 must answer
// 0 for each index. One run uses 4 keys per page (deep trees, splits of inner pages and of the root
// all the time), one the format's own page sizes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "index/index_verify.h"
#include "index/record_hooks.h"
#include "index_fixture.h"

namespace tarnwick {
namespace {

using testing::IndexTest;

// The record: NAME C8, AMOUNT N7.2, BORN D, CODE C6, NOTE C4 (in no key).
struct Row {
  std::string name;  // 8 bytes
  int quarters;      // AMOUNT = quarters / 4, exact in binary
  std::string born;  // CCYYMMDD or 8 blanks
  std::string code;  // 6 bytes
  std::string note;  // 4 bytes
  char flag = ' ';

  std::string Text() const {
    char amount[16];
    std::snprintf(amount, sizeof amount, "%7.2f", quarters / 4.0);
    return name + amount + born + code + note;
  }
};

// Day number of a date (a Julian day number: only the order and equality of keys matter).
double DayNumber(const std::string& born) {
  if (born == "        ") return 1.0E100;
  const int y = std::stoi(born.substr(0, 4));
  const int m = std::stoi(born.substr(4, 2));
  const int d = std::stoi(born.substr(6, 2));
  const int a = (14 - m) / 12;
  const int yy = y + 4800 - a;
  const int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

std::string RealKey(double value) {
  std::string key(8, '\0');
  std::memcpy(key.data(), &value, 8);
  return key;
}

double Real(const std::string& key) {
  double value;
  std::memcpy(&value, key.data(), 8);
  return value;
}

enum class Kind { kText, kReal };

struct ModelIndex {
  const char* file;
  const char* expression;
  bool unique;
  Kind kind;
  std::string (*key)(const Row&);
};

std::string UpperName(const Row& row) {
  std::string key = row.name;
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

const ModelIndex kIndexes[] = {
    {"names", "UPPER(NAME)", false, Kind::kText, UpperName},
    {"amounts", "AMOUNT", false, Kind::kReal,
     [](const Row& row) { return RealKey(row.quarters / 4.0); }},
    {"born", "BORN", false, Kind::kReal,
     [](const Row& row) { return RealKey(DayNumber(row.born)); }},
    {"codes", "CODE", true, Kind::kText, [](const Row& row) { return row.code; }},
};
constexpr int kIndexCount = 4;
// Steps between two comparisons with the model, and between two runs of command 34, which
// reads every record (both runs together stay below 20 seconds in a sanitizer build).
constexpr int kCompareEvery = 1;
constexpr int kVerifyEvery = 16;

struct KeyOrder {
  Kind kind;
  bool operator()(const std::string& a, const std::string& b) const {
    if (kind == Kind::kReal) return Real(a) < Real(b);
    return a < b;  // no collation set: unsigned bytes (std::string compares char_traits<char>)
  }
};

// Thousands of steps each flush several writes: on a disk that alone would take minutes. The
// test's directory goes to tmpfs when the machine has one (TempDir follows TMPDIR, which is set
// only while the fixture's directory is made). Base classes are built in order, so this one
// comes first.
class OnTmpfs {
 protected:
  OnTmpfs() {
    const char* previous = std::getenv("TMPDIR");
    if (previous != nullptr) previous_ = previous;
    hadPrevious_ = previous != nullptr;
    struct stat info;
    if (::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) ::setenv("TMPDIR", "/dev/shm", 1);
  }
  void RestoreTmpdir() {
    if (hadPrevious_) {
      ::setenv("TMPDIR", previous_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::string previous_;
  bool hadPrevious_ = false;
};

class IndexModelTest : private OnTmpfs, public IndexTest {
 protected:
  IndexModelTest() { RestoreTmpdir(); }

  void Run(uint32_t seed, int16_t keysPerPage, int steps) {
    SetKeysPerPageForTesting(keysPerPage);
    random_.seed(seed);
    MakeTable("m",
              {{"NAME", 'C', 8},
               {"AMOUNT", 'N', 7, 2},
               {"BORN", 'D', 8},
               {"CODE", 'C', 6},
               {"NOTE", 'C', 4}},
              {});
    for (int i = 0; i < kIndexCount; ++i) {
      ASSERT_EQ(Create(kIndexes[i].file, kIndexes[i].expression, kIndexes[i].unique), i);
    }
    for (int step = 0; step < steps; ++step) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
      const int choice = Pick(100);
      bool verify = step % kVerifyEvery == 0;
      if (choice < 34 || rows_.empty()) {
        ASSERT_NO_FATAL_FAILURE(Append());
      } else if (choice < 58) {
        ASSERT_NO_FATAL_FAILURE(Rewrite(true));
      } else if (choice < 72) {
        ASSERT_NO_FATAL_FAILURE(Rewrite(false));
      } else if (choice < 97) {
        ASSERT_NO_FATAL_FAILURE(DeleteOrRecall());
      } else if (choice < 99) {
        ASSERT_EQ(PackTable(), 0);
        std::erase_if(rows_, [](const Row& row) { return row.flag != ' '; });
        Remodel();
        verify = true;
      } else {
        const int first = 1 + Pick(static_cast<int>(rows_.size()));
        const int last = first + Pick(4);
        ASSERT_EQ(RemoveRecords(first, last), 0);
        rows_.erase(rows_.begin() + (first - 1),
                    rows_.begin() + std::min<int>(last, static_cast<int>(rows_.size())));
        Remodel();
        verify = true;
      }
      ASSERT_EQ(RecordCount(), static_cast<int32_t>(rows_.size()));
      if (step % kCompareEvery == 0 || verify) {
        for (int16_t i = 0; i < kIndexCount; ++i)
          ASSERT_NO_FATAL_FAILURE(Compare(i));
      }
      if (verify || step == steps - 1) {
        ASSERT_NO_FATAL_FAILURE(VerifyAll());
      }
    }
    RecordProperty("records", static_cast<int>(rows_.size()));
  }

 private:
  int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

  std::string RandomName() {
    // Few letters and short names: many equal keys, in both letter cases.
    std::string name;
    const int length = 1 + Pick(3);
    for (int i = 0; i < length; ++i)
      name += static_cast<char>((Pick(2) ? 'a' : 'A') + Pick(4));
    name.resize(8, ' ');
    return name;
  }
  std::string RandomDate() {
    if (Pick(8) == 0) return "        ";
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d", 1990 + Pick(12), 1 + Pick(12), 1 + Pick(28));
    return text;
  }
  std::string RandomCode() {
    char text[16];
    std::snprintf(text, sizeof text, "C%05d", Pick(3000));
    return text;
  }
  std::string RandomNote() {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", Pick(10000));
    return text;
  }
  Row RandomRow() {
    return Row{RandomName(), Pick(800) - 200, RandomDate(), RandomCode(), RandomNote()};
  }
  // Whether a record other than `self` (1-based, 0 none) holds the code.
  bool CodeTaken(const std::string& code, size_t self) const {
    for (size_t i = 0; i < rows_.size(); ++i)
      if (i + 1 != self && rows_[i].code == code) return true;
    return false;
  }

  void Append() {
    const Row row = RandomRow();
    const int16_t r = WriteRow(0, row.Text());
    if (CodeTaken(row.code, 0)) {
      ASSERT_EQ(r, kDuplicateRefused);
      ASSERT_EQ(engine.lastError, kDuplicateKey);
      return;
    }
    ASSERT_EQ(r, 0) << engine.lastError;
    rows_.push_back(row);
    for (int i = 0; i < kIndexCount; ++i)
      models_[i].emplace(kIndexes[i].key(row), static_cast<int32_t>(rows_.size()));
  }

  // A rewrite that changes one or more keys, or only the note (then no index page is written:
  // the record's write is the one flush).
  void Rewrite(bool changeKeys) {
    const auto n = static_cast<size_t>(1 + Pick(static_cast<int>(rows_.size())));
    Row row = rows_[n - 1];
    if (changeKeys) {
      const int which = 1 + Pick(15);
      if (which & 1) row.name = RandomName();
      if (which & 2) row.quarters = Pick(800) - 200;
      if (which & 4) row.born = RandomDate();
      if (which & 8) row.code = RandomCode();
    } else {
      row.note = RandomNote();
    }
    const int64_t flushes = FileFlushCount();
    const int16_t r = WriteRow(static_cast<int32_t>(n), row.Text(), row.flag);
    if (CodeTaken(row.code, n)) {
      ASSERT_EQ(r, kDuplicateRefused);
      return;
    }
    ASSERT_EQ(r, 0) << engine.lastError;
    if (!changeKeys) {
      // The last record's append mark goes to the disk before the record (one flush more).
      ASSERT_LE(FileFlushCount() - flushes, n == rows_.size() ? 2 : 1);
    }
    ModelReplace(static_cast<int32_t>(n), rows_[n - 1], row);
    rows_[n - 1] = row;
  }

  void DeleteOrRecall() {
    const auto n = 1 + Pick(static_cast<int>(rows_.size()));
    const int64_t flushes = FileFlushCount();
    if (Pick(3) == 0) {
      ASSERT_EQ(RecallRecord(n), 0);
      rows_[static_cast<size_t>(n) - 1].flag = ' ';
    } else {
      ASSERT_EQ(DeleteRecord(n), 0);
      rows_[static_cast<size_t>(n) - 1].flag = '*';
    }
    ASSERT_LE(FileFlushCount() - flushes, static_cast<size_t>(n) == rows_.size() ? 2 : 1);
  }

  // The index holds exactly the model's (key, record) pairs, in key order. Equal keys may be
  // listed in any order of records (a build orders them otherwise than insertions do), so the
  // records of each run of equal keys are compared as sets.
  void Compare(int16_t index) {
    const Model& model = models_[index];
    const KeyOrder& order = model.key_comp();
    const auto entries = WalkEntries(index);
    ASSERT_EQ(entries.size(), model.size()) << kIndexes[index].file;
    auto expected = model.begin();
    std::vector<int32_t> actualRun;
    std::vector<int32_t> expectedRun;
    for (size_t i = 0; i < entries.size();) {
      actualRun.clear();
      expectedRun.clear();
      const std::string& key = entries[i].first;
      ASSERT_EQ(key, expected->first) << kIndexes[index].file << " entry " << i;
      for (; i < entries.size() && !order(key, entries[i].first); ++i) {
        ASSERT_FALSE(order(entries[i].first, key)) << kIndexes[index].file << " entry " << i;
        actualRun.push_back(entries[i].second);
      }
      for (; expected != model.end() && !order(key, expected->first); ++expected)
        expectedRun.push_back(expected->second);
      std::sort(actualRun.begin(), actualRun.end());
      std::sort(expectedRun.begin(), expectedRun.end());
      ASSERT_EQ(actualRun, expectedRun) << kIndexes[index].file << " before entry " << i;
    }
  }

  // Command 34 for every index, as a script would call it.
  void VerifyAll() {
    SaveEngineState();
    for (int i = 1; i <= kIndexCount; ++i) {
      ASSERT_EQ(host_.Call({"34", std::to_string(i)}), "0") << kIndexes[i - 1].file;
      ASSERT_EQ(host_.Global("gDBErrorFlag"), "0");
    }
    host_.Enter();
  }

  using Model = std::multimap<std::string, int32_t, KeyOrder>;

  // The model of each index, kept in step with every change of rows_: (key, record) pairs in
  // key order. After a pack or removal the records are numbered anew and the models remade.
  void Remodel() {
    for (int i = 0; i < kIndexCount; ++i) {
      models_[i] = Model(KeyOrder{kIndexes[i].kind});
      for (size_t r = 0; r < rows_.size(); ++r)
        models_[i].emplace(kIndexes[i].key(rows_[r]), static_cast<int32_t>(r + 1));
    }
  }
  void ModelReplace(int32_t record, const Row& before, const Row& after) {
    for (int i = 0; i < kIndexCount; ++i) {
      const std::string old = kIndexes[i].key(before);
      const std::string fresh = kIndexes[i].key(after);
      if (old == fresh) continue;
      auto [first, last] = models_[i].equal_range(old);
      for (auto it = first; it != last; ++it) {
        if (it->second == record) {
          models_[i].erase(it);
          break;
        }
      }
      models_[i].emplace(fresh, record);
    }
  }

  std::mt19937 random_;
  std::vector<Row> rows_;
  Model models_[kIndexCount] = {Model(KeyOrder{Kind::kText}), Model(KeyOrder{Kind::kReal}),
                                Model(KeyOrder{Kind::kReal}), Model(KeyOrder{Kind::kText})};
};

TEST_F(IndexModelTest, SmallPages) {
  Run(20240611, 4, 2000);
}

TEST_F(IndexModelTest, PagesOfTheFormat) {
  Run(77, 0, 2000);
}

}  // namespace
}  // namespace tarnwick
