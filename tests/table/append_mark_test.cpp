// The append mark: an append made durable by one flush, what the disk may hold when the power
// fails before that flush, and what the next read-write open makes of it; the mark cleared by a
// rewrite of the record it covers and by the last writer to close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_files.h"
#include "storage/file_layer.h"
#include "table/field_access.h"
#include "table/record_storage.h"
#include "table/table_lifecycle.h"
#include "table/table_locks.h"
#include "table/table_slot.h"
#include "table_fixture.h"

namespace tarnwick {
namespace {

using testing::FieldSpec;
using testing::TableBytes;
using testing::TableTest;

// Records of 763 bytes: record 3 starts at 1655 and ends at 2418, across a sector boundary
// (2048), so that a power failure can keep one half of it and not the other.
const std::vector<FieldSpec>& WideFields() {
  static const std::vector<FieldSpec> fields = {{"A", 'C', 254}, {"B", 'C', 254}, {"C", 'C', 254}};
  return fields;
}
constexpr int kHeader = 129;
constexpr int kRecord = 763;

std::string Wide(char letter) {
  return " " + std::string(kRecord - 1, letter);
}

std::string WithMark(const std::string& file, const std::string& record) {
  return testing::WithAppendMark(file, record);
}

class AppendMarkTest : public TableTest {
 protected:
  std::string Listing() {
    std::string listing;
    for (int32_t i = 1; i <= RecordCount(); ++i) {
      EXPECT_EQ(ReadRecord(i), 0);
      listing += testing::FieldString(0)[0];
    }
    return listing;
  }
  void PutWide(char letter) {
    for (int16_t f = 0; f < 3; ++f)
      PutFieldValue(f, std::string(254, letter).c_str());
  }
};

TEST_F(AppendMarkTest, AnAppendIsOneFlushAndItsMarkGoesWithTheLastWriter) {
  const std::string before = TableBytes(WideFields(), {Wide('A'), Wide('B')});
  Write("t.dbf", before);
  ASSERT_EQ(OpenTable("t", 0), 0);
  ReadRecord(0);
  PutWide('N');
  const int64_t flushes = FileFlushCount();
  ASSERT_EQ(WriteRecord(0), 0);
  EXPECT_EQ(FileFlushCount() - flushes, 1);
  EndTableCall();
  std::string after = TableBytes(WideFields(), {Wide('A'), Wide('B'), Wide('N')});
  std::string open = Content("t.dbf");
  open.replace(1, 3, after.substr(1, 3));  // the update date is the close's
  EXPECT_EQ(open, WithMark(after, Wide('N')));
  ASSERT_EQ(CloseTable(), 0);
  std::string closed = Content("t.dbf");
  closed.replace(1, 3, after.substr(1, 3));
  EXPECT_EQ(closed, after);
}

// Appends in calls of their own write the count with header bytes 12..15 as the file had them
// (another program's bytes 12, 13 and 15; no batch mark), also when the change record lets a
// call trust what the last one wrote instead of reading them again.
TEST_F(AppendMarkTest, AppendsKeepHeaderBytesTwelveToFifteen) {
  std::string before = TableBytes(WideFields(), {Wide('A')});
  before[12] = 'x';
  before[13] = 'y';
  before[15] = 'z';
  Write("t.dbf", before);
  ASSERT_EQ(OpenTable("t", 0), 0);
  for (char letter : {'B', 'C', 'D'}) {
    ReadRecord(0);
    PutWide(letter);
    ASSERT_EQ(WriteRecord(0), 0);
    EndTableCall();
    EXPECT_EQ(Content("t.dbf").substr(12, 4), std::string("xy\0z", 4)) << letter;
  }
  EXPECT_EQ(Listing(), "ABCD");
  ASSERT_EQ(CloseTable(), 0);
}

// Every state the disk can be left in by a power failure during an append of record 3 before its
// flush: any of the record's two sectors kept or not, the file's new length kept or not, the
// header write (count and mark, in one sector) kept or not. The open keeps record 3 exactly when
// all of it reached the disk with its count; records 1 and 2 are always there, and the file ends
// right after the records it counts.
TEST_F(AppendMarkTest, EveryPowerFailureStateOfAnAppendOpensWhole) {
  const std::string before = TableBytes(WideFields(), {Wide('A'), Wide('B')});
  const std::string after =
      WithMark(TableBytes(WideFields(), {Wide('A'), Wide('B'), Wide('N')}), Wide('N'));
  const std::string plain = TableBytes(WideFields(), {Wide('A'), Wide('B'), Wide('N')});
  ASSERT_EQ(after.size(), static_cast<size_t>(kHeader + 3 * kRecord + 1));
  const int recordAt = kHeader + 2 * kRecord;
  for (int state = 0; state < 16; ++state) {
    const bool header = state & 1;
    const bool first = state & 2;   // the sector that holds the record's first bytes
    const bool second = state & 4;  // the one after the boundary at 2048
    const bool longer = state & 8;  // the file's new length
    std::string disk = before;
    disk.resize(after.size(), '\0');
    if (header) disk.replace(4, 24, after.substr(4, 24));
    if (first) disk.replace(recordAt, 2048 - recordAt, after.substr(recordAt, 2048 - recordAt));
    if (second) disk.replace(2048, after.size() - 2048, after.substr(2048));
    if (!longer) disk.resize(before.size());
    SCOPED_TRACE("state " + std::to_string(state));
    Write("t.dbf", disk);
    ASSERT_EQ(OpenTable("t", 0), 0);
    const bool whole = header && first && second && longer;
    EXPECT_EQ(Listing(), whole ? "ABN" : "AB");
    const size_t size = static_cast<size_t>(kHeader + (whole ? 3 : 2) * kRecord + 1);
    EXPECT_EQ(Content("t.dbf").size(), size);
    EXPECT_EQ(Content("t.dbf").back(), '\x1A');
    ASSERT_EQ(CloseTable(), 0);
    EXPECT_EQ(Content("t.dbf"), whole ? plain : before);
  }
}

// A mark that is not whole tells nothing: the open goes by the count and the length alone, and
// keeps a counted last record whatever its bytes. So does a file that holds more than the mark's
// record: the append after it began, so the mark's record was flushed before.
TEST_F(AppendMarkTest, AMarkTellsNothingUnlessWholeAndAtTheEnd) {
  const std::string torn = " " + std::string(300, 'N') + std::string(kRecord - 301, '\0');
  const std::string table = TableBytes(WideFields(), {Wide('A'), Wide('B'), torn});
  std::string damaged = WithMark(table, Wide('N'));
  damaged[27] = static_cast<char>(damaged[27] ^ 0x40);
  std::string untagged = WithMark(table, Wide('N'));
  untagged[16] = 'X';
  std::string longer = WithMark(table, Wide('N'));
  longer.insert(longer.size() - 1, Wide('D'));
  const struct {
    std::string file;
    const char* what;
    std::string kept;  // the file after the open
  } cases[] = {
      {damaged, "its own checksum does not hold", table},
      {untagged, "another program's bytes", untagged},
      {longer, "a record after it", table},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write("t.dbf", c.file);
    ASSERT_EQ(OpenTable("t", 0), 0);
    EXPECT_EQ(RecordCount(), 3);
    EXPECT_EQ(Content("t.dbf"), c.kept);
    ASSERT_EQ(CloseTable(), 0);
  }
}

// A rewrite of the record the mark covers clears the mark, and that reaches the disk before the
// record's new bytes: a power failure in between never costs the record. A rewrite of another
// record leaves the mark and costs one flush.
TEST_F(AppendMarkTest, ARewriteOfTheMarkedRecordClearsTheMarkFirst) {
  const struct {
    int32_t record;
    bool locked;  // read under its lock in the same call, as command 30 does
    int64_t flushes;
    bool markStays;
  } cases[] = {{1, true, 1, true}, {1, false, 1, true}, {3, true, 2, false}, {3, false, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.record) + (c.locked ? " locked" : ""));
    Write("t.dbf", TableBytes(WideFields(), {Wide('A'), Wide('B')}));
    ASSERT_EQ(OpenTable("t", 0), 0);
    ReadRecord(0);
    PutWide('N');
    ASSERT_EQ(WriteRecord(0), 0);
    EndTableCall();
    const std::string marked = Content("t.dbf");
    if (c.locked) {
      ASSERT_EQ(LockRecordForRewrite(c.record), 0);
    }
    ASSERT_EQ(ReadRecord(c.record), 0);
    PutWide('R');
    const int64_t flushes = FileFlushCount();
    ASSERT_EQ(WriteRecord(c.record), 0);
    EXPECT_EQ(FileFlushCount() - flushes, c.flushes);
    EndTableCall();
    const std::string now = Content("t.dbf");
    EXPECT_EQ(now.substr(16, 12), c.markStays ? marked.substr(16, 12) : std::string(12, '\0'));
    ASSERT_EQ(CloseTable(), 0);
    // The power failed with the table still open: the rewritten record stays.
    Write("t.dbf", now);
    ASSERT_EQ(OpenTable("t", 0), 0);
    EXPECT_EQ(Listing(), c.record == 1 ? "RBN" : "ABR");
    ASSERT_EQ(CloseTable(), 0);
  }
}

// While another program has the table open for writing (it holds the open lock shared), a close
// leaves the mark for that writer; the last writer's close, or an open that finds itself the only
// writer, clears it.
TEST_F(AppendMarkTest, OnlyTheLastWriterClearsTheMark) {
  Write("t.dbf", TableBytes(WideFields(), {Wide('A'), Wide('B')}));
  const std::string path = dir_.File("t.dbf");
  const platform::NativeFile other = platform::OpenShared(path.c_str(), false);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(platform::Lock(other, kTableOpenLock, 1, false, false));
  ASSERT_EQ(OpenTable("t", 0), 0);
  ReadRecord(0);
  PutWide('N');
  ASSERT_EQ(WriteRecord(0), 0);
  EndTableCall();
  const std::string marked = Content("t.dbf").substr(16, 12);
  EXPECT_NE(marked, std::string(12, '\0'));
  ASSERT_EQ(CloseTable(), 0);
  EXPECT_EQ(Content("t.dbf").substr(16, 12), marked);
  // The other writer is gone: an open alone clears what was left (once it has checked it).
  ASSERT_TRUE(platform::Close(other));
  ASSERT_EQ(OpenTable("t", 0), 0);
  EXPECT_EQ(Content("t.dbf").substr(16, 12), std::string(12, '\0'));
  EXPECT_EQ(Listing(), "ABN");
  // A call that holds the append position and a record, the open's lock lying between them,
  // gives back every lock it took, and not the open's.
  ReadRecord(0);
  PutWide('M');
  ASSERT_EQ(WriteRecord(0), 0);
  ASSERT_EQ(LockRecordForRewrite(1), 0);
  EndTableCall();
  const platform::NativeFile third = platform::OpenShared(path.c_str(), false);
  ASSERT_GE(third, 0);
  EXPECT_FALSE(platform::Lock(third, kTableOpenLock, 1, true, false));
  EXPECT_TRUE(platform::Lock(third, kTableAppendLock, 1, true, false));
  EXPECT_TRUE(platform::Lock(third, kLockAreaStart + 17, 1, true, false));
  ASSERT_TRUE(platform::Close(third));
  ASSERT_EQ(CloseTable(), 0);
  EXPECT_EQ(Content("t.dbf").substr(16, 12), std::string(12, '\0'));
}

// A table opened read-only takes no part: it neither holds the open lock nor clears a mark.
TEST_F(AppendMarkTest, AReadOnlyOpenLeavesTheMark) {
  const std::string file =
      WithMark(TableBytes(WideFields(), {Wide('A'), Wide('B'), Wide('N')}), Wide('N'));
  Write("t.dbf", file);
  ASSERT_EQ(OpenTable("t", 1), 0);
  const std::string path = dir_.File("t.dbf");
  const platform::NativeFile other = platform::OpenShared(path.c_str(), false);
  ASSERT_GE(other, 0);
  EXPECT_TRUE(platform::Lock(other, kTableOpenLock, 1, true, false));
  ASSERT_TRUE(platform::Close(other));
  EXPECT_EQ(Listing(), "ABN");
  ASSERT_EQ(CloseTable(), 0);
  EXPECT_EQ(Content("t.dbf"), file);
}

}  // namespace
}  // namespace tarnwick
