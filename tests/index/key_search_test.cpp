// Seeking, skipping and finding entries; navigation of a table along its active index; a
// property test over random tables.
#include "index/key_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "index/seek_key.h"
#include "index_fixture.h"
#include "table/navigation.h"
#include "table/record_storage.h"
#include "util/collation.h"

namespace tarnwick {
namespace {

using testing::IndexTest;

class KeySearchTest : public IndexTest {
 protected:
  std::string Buffer() { return std::string(WorkingRecord(CurrentTable()) + 1, 10); }
};

TEST_F(KeySearchTest, SeekResults) {
  MakeTextTable("t", 10, {"SMYTHE", "SMITH", "ADAMS"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  const struct {
    const char* key;
    int16_t result;
    int32_t record;  // of the entry the index stands on, 0 none
  } cases[] = {
      {"SM", kPrefixFound, 2},    {"SMITH     ", kKeyFound, 2},
      {"SMITH", kPrefixFound, 2}, {"SMJ", kGreaterFound, 1},
      {"SN", kPastAll, 0},        {"A", kPrefixFound, 3},
      {"", kPrefixFound, 3},      {"SMITH     LONGER", kKeyFound, 2},
      {"AAA", kGreaterFound, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IndexSeek(0, c.key), c.result) << c.key;
    EXPECT_EQ(CurrentRecordOf(0), c.record) << c.key;
  }
}

TEST_F(KeySearchTest, SeekPastTheLastKeyOfALeafWithMoreLeavesAfterIt) {
  SetKeysPerPageForTesting(4);
  MakeTextTable("t", 10, {"A", "B", "C", "D", "F", "G"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  // "E" routes to the first leaf (its separator D is smaller), where nothing is greater.
  EXPECT_EQ(IndexSeek(0, "E"), kGreaterFound);
  EXPECT_EQ(CurrentRecordOf(0), 5);
}

TEST_F(KeySearchTest, EqualKeysSpanningTwoLeaves) {
  SetKeysPerPageForTesting(4);
  // Leaves: [A B X X] [X X X Z]: the first X is in the first leaf.
  MakeTextTable("t", 10, {"X", "X", "Z", "A", "X", "B", "X", "X"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  EXPECT_EQ(IndexSeek(0, "X"), kPrefixFound);
  const int32_t first = CurrentRecordOf(0);
  EXPECT_EQ(IndexSeek(0, "X         "), kKeyFound);
  EXPECT_EQ(CurrentRecordOf(0), first);
  std::vector<int32_t> order = Walk(0);
  EXPECT_EQ(order[2], first);
  // Every X entry is found by key and record; an X under another record is not.
  for (int32_t r : {1, 2, 5, 7, 8}) {
    EXPECT_EQ(IndexFindEntry(0, "X         ", r), kKeyFound) << r;
    EXPECT_EQ(CurrentRecordOf(0), r);
  }
  EXPECT_EQ(IndexFindEntry(0, "X         ", 3), kPrefixFound);
  EXPECT_EQ(CurrentRecordOf(0), 3);  // the first entry after the equal keys (Z)
  EXPECT_EQ(IndexFindEntry(0, "Y         ", 3), kGreaterFound);
  EXPECT_EQ(IndexFindEntry(0, "Z         ", 1), kPastAll);  // the end came first
}

TEST_F(KeySearchTest, SkipEnds) {
  SetKeysPerPageForTesting(4);
  MakeTextTable("t", 10, {"A", "B", "C", "D", "E", "F", "G", "H", "I"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  ASSERT_EQ(IndexSeek(0, "F"), kPrefixFound);
  EXPECT_EQ(IndexSkip(0, 5), 3);  // only G, H and I follow
  ASSERT_EQ(IndexLast(0), kKeyFound);
  EXPECT_EQ(IndexSkip(0, 1), 0);  // past the end
  EXPECT_EQ(IndexCurrentEntry(0), nullptr);
  EXPECT_EQ(IndexSkip(0, -1), -1);  // from the last entry: the one before it
  EXPECT_EQ(CurrentRecordOf(0), 8);
  EXPECT_EQ(IndexSkip(0, -100), -7);
  EXPECT_EQ(IndexSkip(0, 2), 2);  // from the end at the front: starts again at the first
  EXPECT_EQ(CurrentRecordOf(0), 3);
  ASSERT_EQ(IndexFirst(0), kKeyFound);
  EXPECT_EQ(IndexSkip(0, 8), 8);
  EXPECT_EQ(CurrentRecordOf(0), 9);
  EXPECT_EQ(IndexSkip(0, -8), -8);
  EXPECT_EQ(CurrentRecordOf(0), 1);
}

TEST_F(KeySearchTest, NavigationFollowsTheActiveIndex) {
  MakeTextTable("t", 10, {"C", "A", "D", "B"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  EXPECT_EQ(GoTop(), kPositioned);
  EXPECT_EQ(CurrentTable()->currentRecord, 2);
  std::string order;
  do {
    order += Buffer()[0];
  } while (Skip(1) == kPositioned);
  EXPECT_EQ(order, "ABCD");
  EXPECT_EQ(CurrentTable()->currentRecord, -1);
  EXPECT_EQ(Skip(-1), kPositioned);
  EXPECT_EQ(Buffer()[0], 'D');
  EXPECT_EQ(GoBottom(), kPositioned);
  EXPECT_EQ(Skip(-2), kPositioned);
  EXPECT_EQ(Buffer()[0], 'B');
  EXPECT_EQ(Skip(-5), kStoppedAtTop);
  EXPECT_EQ(Buffer()[0], 'A');
  // A key search, then on along the index.
  EXPECT_EQ(SeekKey("B"), kPrefixFound);
  EXPECT_EQ(Skip(1), kPositioned);
  EXPECT_EQ(Buffer()[0], 'C');
  // Nothing at or after the key: no record; a skip then starts from the first.
  EXPECT_EQ(SeekKey("Z"), kPastAll);
  EXPECT_EQ(CurrentTable()->currentRecord, 0);
  EXPECT_EQ(Skip(1), kPositioned);
  EXPECT_EQ(Buffer()[0], 'B');
}

TEST_F(KeySearchTest, SkipFindsAChangedRecordNoMore) {
  MakeTextTable("t", 10, {"C", "A"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  ASSERT_EQ(GoTop(), kPositioned);
  // Another program changes the record's key behind the engine's back.
  std::string bytes = Content("t.DBF");
  bytes[bytes.size() - 11] = 'Q';
  testing::WriteFileBytes(dir_.File("t.DBF"), bytes);
  ReleaseIndexPosition(-1);
  EXPECT_EQ(Skip(1), -1);
  EXPECT_EQ(engine.lastError, kKeyNotFound);
}

TEST_F(KeySearchTest, SeekOnNumericAndDateIndexes) {
  MakeTable("t", {{"AMOUNT", 'N', 5, 0}, {"BORN", 'D', 8}},
            {"   42        ", "    719990101", "  100        ", "   -3        "});
  ASSERT_EQ(Create("n", "AMOUNT"), 0);
  double value = 42;
  EXPECT_EQ(SeekKey(&value), kKeyFound);
  EXPECT_EQ(CurrentTable()->currentRecord, 1);
  value = 8;
  EXPECT_EQ(SeekKey(&value), kGreaterFound);
  EXPECT_EQ(CurrentTable()->currentRecord, 1);
  ASSERT_EQ(Create("d", "BORN"), 1);
  EXPECT_EQ(SeekKey("19990101"), kKeyFound);
  EXPECT_EQ(CurrentTable()->currentRecord, 2);
  // Eight blanks are the blank date: records without a date, which sort last.
  EXPECT_EQ(SeekKey("        "), kKeyFound);
  EXPECT_NE(CurrentTable()->currentRecord, 2);
  for (const char* text : {"19990230", "", "1999010", "199901011", "       1", "abc"}) {
    engine.lastError = kSuccess;
    EXPECT_EQ(SeekKey(text), -1) << text;
    EXPECT_EQ(engine.lastError, kBadDate) << text;
  }
}

TEST_F(KeySearchTest, SeekWithoutAnIndex) {
  MakeTextTable("t", 10, {"A"});
  EXPECT_EQ(SeekKey("A"), -1);
  EXPECT_EQ(engine.lastError, kNoIndexForSeek);
}

// Random tables: the built index, walked from the first entry, lists every record exactly once,
// in CompareKeys order (and, among equal keys, never out of order with the next key).
TEST_F(KeySearchTest, WalkGivesEveryRecordOnceInKeyOrder) {
  std::mt19937 random(20240506);
  for (int round = 0; round < 12; ++round) {
    const int width = 1 + static_cast<int>(random() % 6);
    const int count = static_cast<int>(random() % 700);
    const bool numeric = round % 3 == 2;
    if (round % 4 == 1) SetKeysPerPageForTesting(4);
    if (round % 4 == 3) SetSortBufferLimitForTesting(300);
    std::vector<std::string> rows;
    for (int i = 0; i < count; ++i) {
      std::string row;
      for (int k = 0; k < width; ++k) {
        row += numeric ? static_cast<char>('0' + random() % 10)
                       : static_cast<char>('A' + random() % 4);
      }
      rows.push_back(row);
    }
    const std::string name = "r" + std::to_string(round);
    if (numeric) {
      MakeTable(name, {{"V", 'N', width, 0}}, rows);
    } else {
      MakeTable(name, {{"V", 'C', width}}, rows);
    }
    const int16_t index = Create(name, "V");
    ASSERT_GE(index, 0) << round;
    const std::vector<int32_t> order = Walk(index);
    std::vector<int32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int32_t> all(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      all[static_cast<size_t>(i)] = i + 1;
    ASSERT_EQ(sorted, all) << round;
    for (size_t i = 1; i < order.size(); ++i) {
      const std::string& a = rows[static_cast<size_t>(order[i - 1] - 1)];
      const std::string& b = rows[static_cast<size_t>(order[i] - 1)];
      if (numeric) {
        EXPECT_LE(std::stod(a), std::stod(b)) << round << " at " << i;
      } else {
        EXPECT_LE(CompareText(a.c_str(), b.c_str(), width), 0) << round << " at " << i;
      }
    }
    // Every record is found again by its key and number.
    for (int32_t r = 1; r <= count; r += 37) {
      ASSERT_EQ(ReadRecord(r), 0);
      const uint8_t* key = ComputeIndexKey(index, WorkingRecord(CurrentTable()));
      ASSERT_NE(key, nullptr);
      uint8_t copy[16];
      std::memcpy(copy, key, numeric ? 8 : static_cast<size_t>(width));
      copy[numeric ? 8 : width] = 0;
      EXPECT_EQ(IndexFindEntry(index, copy, r), kKeyFound) << round << " record " << r;
    }
    SetKeysPerPageForTesting(0);
    SetSortBufferLimitForTesting(0);
    ASSERT_EQ(CloseTable(), 0);
  }
}

}  // namespace
}  // namespace tarnwick
