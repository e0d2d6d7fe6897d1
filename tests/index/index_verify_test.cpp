// Checking an index against its table, with each finding provoked on purpose: a key changed
// behind the engine's back, records appended while the index was closed, entries that name no
// record, a record listed twice, entries out of order, and too many records to check.
#include "index/index_verify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "index_fixture.h"
#include "index/record_hooks.h"

namespace tarnwick {
namespace {

using testing::IndexTest;
using testing::PutLe;

class IndexVerifyTest : public IndexTest {
 protected:
  // Changes bytes of T.NDX as another program would; the engine keeps no page in memory
  // beyond positions, which are dropped.
  void PatchIndex(size_t offset, const std::string& bytes) {
    std::string file = Content("T.NDX");
    file.replace(offset, bytes.size(), bytes);
    Write("T.NDX", file);
    ReleaseIndexPosition(-1);
  }
  // Offset of entry i of page 1 of an index with 10-character keys (entry size 18).
  static size_t Entry(int i) { return 512 + 6 + static_cast<size_t>(i) * 18; }
  static std::string Le32(uint32_t value) {
    std::string bytes(4, '\0');
    PutLe(bytes, 0, value, 4);
    return bytes;
  }
};

TEST_F(IndexVerifyTest, FreshIndexesAgree) {
  MakeTextTable("t", 10, {"C", "A", "B"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  EXPECT_EQ(VerifyIndex(0), 0);
  CloseAllTables();
  MakeTextTable("e", 10, {});
  ASSERT_EQ(Create("e", "NAME"), 0);
  EXPECT_EQ(VerifyIndex(0), 0);
}

TEST_F(IndexVerifyTest, KeyChangedBehindTheEnginesBack) {
  MakeTextTable("t", 10, {"C", "A", "B"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  std::string table = Content("t.DBF");
  table[table.size() - 1 - 11 + 1] = 'Q';  // record 3: B -> Q
  Write("t.DBF", table);
  EXPECT_EQ(VerifyIndex(0), kKeyDiffers);
  EXPECT_EQ(engine.lastError, kSuccess);  // a finding records nothing
}

// Records appended while the index was not open: the first of them is not listed.
TEST_F(IndexVerifyTest, AppendsMadeWithoutTheIndexOpen) {
  MakeTextTable("t", 10, {"C", "A"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  ASSERT_EQ(CloseIndex(0), 0);
  ASSERT_EQ(WriteRow(0, "B"), 0);
  ASSERT_EQ(WriteRow(0, "D"), 0);
  ASSERT_EQ(OpenIndex("t", 0), 0);
  EXPECT_EQ(VerifyIndex(0), 3);
  // An index built over no records, the records appended after: its empty leaf names none.
  ASSERT_EQ(CloseIndex(0), 0);
  CloseAllTables();
  MakeTextTable("u", 10, {});
  ASSERT_EQ(Create("u", "NAME"), 0);
  ASSERT_EQ(CloseIndex(0), 0);
  ASSERT_EQ(WriteRow(0, "B"), 0);
  ASSERT_EQ(OpenIndex("u", 0), 0);
  EXPECT_EQ(VerifyIndex(0), kNoSuchRecord);
}

TEST_F(IndexVerifyTest, DamagedEntries) {
  // Leaf entries in key order: A (2), B (3), C (1).
  const struct {
    const char* what;
    size_t offset;
    std::string bytes;
    int32_t finding;
  } cases[] = {
      {"record past the end", Entry(1) + 4, Le32(9), kNoSuchRecord},
      {"record 0", Entry(2) + 4, Le32(0), kNoSuchRecord},
      {"record listed twice", Entry(1) + 4, Le32(2), kListedTwice},
      // Entries 0 and 1 trade places whole: each key is its record's, the order is not.
      {"out of order", Entry(0),
       std::string("\0\0\0\0\x3\0\0\0B         \0\0\0\0\x2\0\0\0A         ", 36), kOutOfOrder},
      {"key differs", Entry(2) + 8, "D", kKeyDiffers},
  };
  for (const auto& c : cases) {
    MakeTextTable("t", 10, {"C", "A", "B"});
    ASSERT_EQ(Create("t", "NAME"), 0);
    PatchIndex(c.offset, c.bytes);
    EXPECT_EQ(VerifyIndex(0), c.finding) << c.what;
    CloseAllTables();
  }
}

// Going to the first entry's record is part of the check: when that record lies past the end
// of the table the check fails with the read's -335 (not a finding), the record buffer blank.
TEST_F(IndexVerifyTest, FirstEntryPastTheEndFailsAsGoingToTheTopDoes) {
  const struct {
    const char* what;
    std::vector<std::string> rows;
  } cases[] = {{"first entry past the end", {"C", "A", "B"}},
               {"entries over a table without records", {}}};
  for (const auto& c : cases) {
    MakeTextTable("t", 10, {"C", "A", "B"});
    ASSERT_EQ(Create("t", "NAME"), 0);
    if (c.rows.empty()) {
      ASSERT_EQ(CloseIndex(0), 0);
      CloseAllTables();
      MakeTextTable("t", 10, {});
      ASSERT_EQ(OpenIndex("t", 0), 0);
    } else {
      PatchIndex(Entry(0) + 4, Le32(4));
    }
    engine.lastError = kSuccess;
    EXPECT_EQ(VerifyIndex(0), kFailed) << c.what;
    EXPECT_EQ(engine.lastError, kIndexEntryPastEnd) << c.what;
    EXPECT_EQ(std::string(WorkingRecord(CurrentTable()), 11), std::string(11, ' ')) << c.what;
    CloseAllTables();
  }
}

// kMaxVerifiedRecords + 1 one-byte records: the bitmap would pass 64 MiB.
TEST_F(IndexVerifyTest, TooManyRecordsToCheck) {
  MakeTable("t", {{"C", 'C', 1}}, {"x"});
  ASSERT_EQ(Create("t", "C"), 0);
  const std::string path = dir_.File("t.DBF");
  const int32_t header = 32 * 2 + 1;
  ASSERT_EQ(truncate(path.c_str(), header + 2 * (kMaxVerifiedRecords + 1)), 0);
  EXPECT_EQ(VerifyIndex(0), kTooManyToVerify);
  ASSERT_EQ(truncate(path.c_str(), header + 2 * kMaxVerifiedRecords), 0);
  EXPECT_EQ(VerifyIndex(0), 2);  // checked: record 2 on is not listed
}

TEST_F(IndexVerifyTest, VerifyMakesTheIndexsTableCurrentAndActive) {
  MakeTextTable("t", 10, {"B", "A"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  ASSERT_EQ(Create("t2", "NAME"), 1);
  const int16_t first = engine.currentTable;
  MakeTextTable("other", 10, {"X"});
  ASSERT_NE(engine.currentTable, first);
  EXPECT_EQ(VerifyIndex(0), 0);
  EXPECT_EQ(engine.currentTable, first);
  EXPECT_EQ(CurrentTable()->activeIndex, 0);
}

}  // namespace
}  // namespace tarnwick
