// Records on disk: reading, appending, rewriting, deletion marks, packing and removal, the
// count taken from the file size, the open-time size repair and failures half-way through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/field_access.h"
#include "table/record_storage.h"
#include "table/table_lifecycle.h"
#include "table/table_slot.h"
#include "table_fixture.h"

namespace tarnwick {
namespace {

using testing::FieldSpec;
using testing::TableBytes;
using testing::TableTest;

const std::vector<FieldSpec>& kFields = testing::LetterFields();

std::vector<std::string> Records(const std::string& flags) {
  return testing::LetterRecords(flags);
}

class RecordStorageTest : public TableTest {
 protected:
  // Opens a table with records of the given flags.
  void OpenWith(const std::string& flags, int16_t readOnly = 0) {
    Write("t.dbf", TableBytes(kFields, Records(flags)));
    ASSERT_EQ(OpenTable("t", readOnly), 0);
  }
  // The names of all records in file order, with their flags.
  std::string Listing() {
    std::string listing;
    for (int32_t i = 1; i <= RecordCount(); ++i) {
      EXPECT_EQ(ReadRecord(i), 0);
      listing += WorkingRecord(CurrentTable())[0];
      listing += testing::FieldString(0)[0];
    }
    return listing;
  }
  void Put(const char* name) { PutFieldValue(0, name); }
};

TEST_F(RecordStorageTest, ReadOutOfRangeLeavesABlankBufferAndTheCurrentRecord) {
  OpenWith("   ");
  ASSERT_EQ(ReadRecord(2), 0);
  for (int32_t n : {0, -5, 4, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(ReadRecord(n), 1) << n;
    EXPECT_EQ(std::string(WorkingRecord(CurrentTable()), 5), "     ") << n;
    EXPECT_EQ(CurrentRecordNumber(), 2) << n;
  }
}

// A read that fails or comes back short is a failure only for a record within the count; past
// the count (a record cut in half by another program included) it is the blank record.
TEST_F(RecordStorageTest, FailedOrShortReadsByRange) {
  OpenWith("   ");
  ASSERT_EQ(ReadRecord(1), 0);
  SetFileFaults(FileFaults{.failReadAt = 1});
  EXPECT_EQ(ReadRecord(2), -1);
  EXPECT_EQ(engine.lastError, kReadFailed);
  EXPECT_EQ(CurrentRecordNumber(), 2);
  engine.lastError = 0;
  SetFileFaults(FileFaults{.failReadAt = 1});
  EXPECT_EQ(ReadRecord(4), 1);
  EXPECT_EQ(engine.lastError, 0);
  EXPECT_EQ(CurrentRecordNumber(), 2);
  SetFileFaults(FileFaults{});

  std::string bytes = Content("t.dbf");
  Write("t.dbf", bytes.substr(0, bytes.size() - 4));  // record 3 loses its last 3 bytes
  EXPECT_EQ(RecordCount(), 2);
  EXPECT_EQ(ReadRecord(3), 1);
  EXPECT_EQ(std::string(WorkingRecord(CurrentTable()), 5), "     ");
  ASSERT_EQ(ReadRecord(2), 0);
  EXPECT_EQ(testing::FieldString(0), "B   ");
}

TEST_F(RecordStorageTest, AppendWritesRecordEndOfFileAndCount) {
  OpenWith("  ");
  const std::string before = Content("t.dbf");
  for (int32_t n : {0, 2 + 7}) {
    ReadRecord(0);
    Put(n == 0 ? "NEW" : "LAST");
    ASSERT_EQ(WriteRecord(n), 0);
  }
  std::string after = Content("t.dbf");
  ASSERT_EQ(after.size(), before.size() + 10);
  EXPECT_EQ(after.substr(after.size() - 11), " NEW  LAST\x1A");
  EXPECT_EQ(static_cast<uint8_t>(after[4]), 4);
  EXPECT_EQ(CurrentRecordNumber(), 4);
  EXPECT_EQ(RecordCount(), 4);
}

TEST_F(RecordStorageTest, RewriteChangesOnlyThatRecord) {
  OpenWith("   ");
  ASSERT_EQ(ReadRecord(2), 0);
  Put("ZED");
  ASSERT_EQ(WriteRecord(2), 0);
  EXPECT_EQ(Listing(), " A Z C");
  EXPECT_EQ(RecordCount(), 3);
}

TEST_F(RecordStorageTest, DeleteAndRecall) {
  OpenWith("   ");
  EXPECT_EQ(DeleteRecord(2), 0);
  EXPECT_EQ(IsDeleted(), 1);
  EXPECT_EQ(Listing(), " A*B C");
  EXPECT_EQ(RecallRecord(2), 0);
  EXPECT_EQ(IsDeleted(), 0);
  EXPECT_EQ(DeleteRecord(4), 1);
  EXPECT_EQ(Listing(), " A B C");
}

TEST_F(RecordStorageTest, PackKeepsLiveRecordsInOrder) {
  const struct {
    const char* flags;
    const char* kept;
  } cases[] = {{" * *", " A C"}, {"****", ""}, {"    ", " A B C D"}, {"*?  ", " C D"}, {"", ""}};
  for (const auto& c : cases) {
    OpenWith(c.flags);
    ReadRecord(1);
    ASSERT_EQ(PackTable(), 0) << c.flags;
    EXPECT_EQ(CurrentRecordNumber(), 0);
    const size_t kept = std::string(c.kept).size() / 2;
    std::string bytes = Content("t.dbf");
    EXPECT_EQ(bytes.size(), 65 + 5 * kept + 1) << c.flags;
    EXPECT_EQ(bytes.back(), '\x1A') << c.flags;
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), kept) << c.flags;
    EXPECT_EQ(Listing(), c.kept) << c.flags;
    ASSERT_EQ(CloseTable(), 0);
  }
}

TEST_F(RecordStorageTest, RemoveRanges) {
  const struct {
    int32_t first, last;
    const char* left;
  } cases[] = {{2, 3, " A D E"},   {4, 2, " A B C D E"}, {0, 99, ""},
               {5, 5, " A B C D"}, {-3, 1, " B C D E"},  {6, 9, " A B C D E"}};
  for (const auto& c : cases) {
    OpenWith("     ");
    ASSERT_EQ(RemoveRecords(c.first, c.last), 0) << c.first << ".." << c.last;
    EXPECT_EQ(Listing(), c.left) << c.first << ".." << c.last;
    std::string bytes = Content("t.dbf");
    EXPECT_EQ(bytes.back(), '\x1A');
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), std::string(c.left).size() / 2);
    ASSERT_EQ(CloseTable(), 0);
  }
}

TEST_F(RecordStorageTest, CountFollowsTheFileSize) {
  OpenWith("  ");
  // Another program appends a record (without the count): it is counted at once.
  std::string bytes = Content("t.dbf");
  bytes.pop_back();
  bytes += " XYZ \x1A";
  Write("t.dbf", bytes);
  EXPECT_EQ(RecordCount(), 3);
  ASSERT_EQ(ReadRecord(3), 0);
  EXPECT_EQ(testing::FieldString(0), "XYZ ");
  // Cut shorter than its header: no records, never a negative count.
  Write("t.dbf", bytes.substr(0, 40));
  EXPECT_EQ(RecordCount(), 0);
}

// A read-write open sets the file to the whole records it holds: records past the count (an
// append whose count never reached the disk) and a partial record are cut (even one byte of it,
// standing where the end-of-file byte was), and a count larger
// than the records present is lowered to them. Nothing is ever padded: a damaged count must not
// grow the file. A read-only open changes nothing.
TEST_F(RecordStorageTest, OpenRepairsTheSizeToTheWholeRecordsPresent) {
  const std::string full = TableBytes(kFields, Records("   "));
  struct Case {
    const char* what;
    std::string bytes;
    int32_t count;  // after the repair
  };
  const Case cases[] = {
      {"a partial record after the counted ones", full + " PAR", 3},
      {"one byte of a torn append where the 0x1A was", full.substr(0, full.size() - 1) + " ", 3},
      {"a whole record the count does not name", full.substr(0, full.size() - 1) + " EXTRA\x1A", 3},
      {"a count 20 records beyond the file", TableBytes(kFields, Records("   "), 23), 3},
      {"a count of a million", TableBytes(kFields, Records("   "), 1000000), 3},
      {"a count that reads as -1", TableBytes(kFields, Records(" "), 0xFFFFFFFF), 1},
      {"a count of 2^31 - 1", TableBytes(kFields, Records(" "), 0x7FFFFFFF), 1},
      {"the last counted record cut short", full.substr(0, full.size() - 3), 2},
  };
  for (const auto& c : cases) {
    const size_t wanted = 65 + 5 * static_cast<size_t>(c.count) + 1;
    Write("t.dbf", c.bytes);
    ASSERT_EQ(OpenTable("t", 1), 0) << c.what;
    EXPECT_EQ(Content("t.dbf"), c.bytes) << c.what;
    ASSERT_EQ(CloseTable(), 0);
    EXPECT_EQ(Content("t.dbf"), c.bytes) << c.what;
    ASSERT_EQ(OpenTable("t", 0), 0) << c.what;
    const std::string repaired = Content("t.dbf");
    ASSERT_EQ(repaired.size(), wanted) << c.what;
    EXPECT_EQ(repaired.substr(8, wanted - 9), c.bytes.substr(8, wanted - 9)) << c.what;
    EXPECT_EQ(static_cast<uint8_t>(repaired[4]), c.count) << c.what;
    EXPECT_EQ(repaired.substr(5, 3), std::string(3, '\0')) << c.what;
    EXPECT_EQ(repaired.back(), '\x1A') << c.what;
    EXPECT_EQ(RecordCount(), c.count);
    ASSERT_EQ(CloseTable(), 0);
  }
}

TEST_F(RecordStorageTest, ReadOnlyTableRefusesWrites) {
  OpenWith("  ", 1);
  const std::string before = Content("t.dbf");
  ASSERT_EQ(ReadRecord(1), 0);
  Put("NEW");
  EXPECT_EQ(WriteRecord(1), -1);
  EXPECT_EQ(engine.lastError, kWriteFailed);
  EXPECT_EQ(WriteRecord(0), -1);
  EXPECT_EQ(DeleteRecord(2), -1);
  EXPECT_EQ(PackTable(), -1);
  EXPECT_EQ(CloseTable(), 0);
  EXPECT_EQ(Content("t.dbf"), before);
}

// A write cut short at each step of an append: whatever reached the disk, the next read-write
// open gives back every record written before, and the file matches its count again.
TEST_F(RecordStorageTest, ShortWriteDuringAppendIsRepairedAtNextOpen) {
  const struct {
    FileFaults faults;
    const char* what;
  } cases[] = {{{1, 0, 0}, "record write short"},
               {{2, 0, 0}, "count write short"},
               {{0, 0, 1}, "the flush failed"},
               {{3, 0, 1}, "the flush failed, and the put-back's count write short"}};
  for (const auto& c : cases) {
    OpenWith("  ");
    ReadRecord(0);
    Put("NEW");
    SetFileFaults(c.faults);
    engine.lastError = kSuccess;
    EXPECT_EQ(WriteRecord(0), -1) << c.what;
    EXPECT_EQ(engine.lastError, kWriteFailed);
    SetFileFaults(FileFaults{});
    ASSERT_EQ(CloseTable(), 0);

    ASSERT_EQ(OpenTable("t", 0), 0);
    std::string bytes = Content("t.dbf");
    const int32_t count = static_cast<uint8_t>(bytes[4]);
    EXPECT_EQ(bytes.size(), 65u + 5u * static_cast<size_t>(count) + 1u) << c.what;
    EXPECT_EQ(bytes.back(), '\x1A') << c.what;
    EXPECT_EQ(RecordCount(), count);
    // The new record survives exactly when its count reached the disk.
    EXPECT_EQ(Listing(), count == 3 ? " A B N" : " A B") << c.what;
    EXPECT_TRUE(count == 2 || count == 3) << c.what;
    ASSERT_EQ(CloseTable(), 0);
  }
}

// A rewrite cut short puts the record's own old bytes back, also on a table without indexes
// whose record was read in an earlier call (nothing proved it under its lock).
TEST_F(RecordStorageTest, ShortRewritePutsTheRecordsOwnBytesBack) {
  OpenWith("   ");
  ASSERT_EQ(ReadRecord(1), 0);
  Put("XYZ");
  ASSERT_EQ(WriteRecord(1), 0);
  EndTableCall();
  ASSERT_EQ(ReadRecord(2), 0);
  Put("QQQ");
  SetFileFaults(FileFaults{.shortWriteAt = 1});
  EXPECT_EQ(WriteRecord(2), -1);
  SetFileFaults(FileFaults{});
  EndTableCall();
  EXPECT_EQ(Listing(), " X B C");
}

TEST_F(RecordStorageTest, NoCurrentTable) {
  EXPECT_EQ(RecordCount(), -1);
  EXPECT_EQ(engine.lastError, kNoCurrentTable);
  EXPECT_EQ(CurrentRecordNumber(), 0);
  for (auto op :
       {+[] { return ReadRecord(1); }, +[] { return WriteRecord(1); },
        +[] { return DeleteRecord(1); }, +[] { return IsDeleted(); }, +[] { return PackTable(); },
        +[] { return RemoveRecords(1, 2); }, +[] { return SetRecordCount(0); }}) {
    engine.lastError = kSuccess;
    EXPECT_EQ(op(), -1);
    EXPECT_EQ(engine.lastError, kNoCurrentTable);
  }
}

}  // namespace
}  // namespace tarnwick
