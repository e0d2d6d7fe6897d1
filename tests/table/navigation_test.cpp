// Moving through records in record-number order.
#include "table/navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/field_access.h"
#include "table/kept_records.h"
#include "table/record_storage.h"
#include "table/table_locks.h"
#include "table/table_slot.h"
#include "table_fixture.h"

namespace tarnwick {
namespace {

using testing::TableBytes;
using testing::TableTest;

class NavigationTest : public TableTest {
 protected:
  void OpenWith(int records) {
    std::vector<std::string> rows;
    for (int i = 0; i < records; ++i)
      rows.push_back(std::string(i == 1 ? "*" : " ") + char('A' + i));
    Write("n.dbf", TableBytes({{"L", 'C', 1}}, rows));
    ASSERT_EQ(OpenTable("n", 0), 0);
  }
  int32_t Current() { return CurrentTable()->currentRecord; }
  std::string Buffer() { return std::string(WorkingRecord(CurrentTable()), 2); }
};

TEST_F(NavigationTest, EmptyTable) {
  OpenWith(0);
  EXPECT_EQ(GoTop(), kNoRecord);
  EXPECT_EQ(Current(), -1);
  EXPECT_EQ(Buffer(), "  ");
  EXPECT_EQ(GoBottom(), kNoRecord);
  EXPECT_EQ(Skip(1), kNoRecord);
  EXPECT_EQ(Skip(-1), kNoRecord);
  EXPECT_EQ(Skip(0), kNoRecord);
}

TEST_F(NavigationTest, TopBottomAndDeletedRecords) {
  OpenWith(5);
  EXPECT_EQ(GoBottom(), kPositioned);
  EXPECT_EQ(Buffer(), " E");
  EXPECT_EQ(GoTop(), kPositioned);
  EXPECT_EQ(Buffer(), " A");
  EXPECT_EQ(Skip(1), kPositioned);  // a deleted record is visited
  EXPECT_EQ(Buffer(), "*B");
}

TEST_F(NavigationTest, SkipFromEachStartingPoint) {
  const struct {
    int32_t start;  // the current record before the skip: 0 none yet, -1 past the end
    int32_t n;
    int16_t code;
    int32_t after;
  } cases[] = {
      {5, 1, kNoRecord, -1},
      {-1, -1, kPositioned, 5},
      {1, -1, kStoppedAtTop, 1},
      {3, -5, kStoppedAtTop, 1},
      {0, 1, kPositioned, 2},
      {0, 0, kPositioned, 1},
      {-1, 0, kNoRecord, -1},
      {3, 0, kPositioned, 3},
      {2, 3, kPositioned, 5},
      {2, 4, kNoRecord, -1},
      {-1, -3, kPositioned, 3},
      {3, INT32_MAX, kNoRecord, -1},
      {3, INT32_MIN, kStoppedAtTop, 1},
      {-1, INT32_MAX, kNoRecord, -1},
  };
  OpenWith(5);
  for (const auto& c : cases) {
    if (c.start > 0) {
      ASSERT_EQ(ReadRecord(c.start), 0);
    } else {
      CurrentTable()->currentRecord = c.start;
    }
    EXPECT_EQ(Skip(c.n), c.code) << c.start << " + " << c.n;
    EXPECT_EQ(Current(), c.after) << c.start << " + " << c.n;
    if (c.after > 0) {
      EXPECT_EQ(Buffer()[1], 'A' + c.after - 1) << c.start << " + " << c.n;
    } else {
      EXPECT_EQ(Buffer(), "  ");
    }
  }
}

// What a move leaves: its answer, the current record, the buffer, the before-image and the
// claimed record.
struct Move {
  int16_t code;
  int32_t current;
  int32_t claimed;
  std::string buffer;
  std::string beforeImage;
  bool operator==(const Move&) const = default;
};

Move Moved(int16_t code) {
  TableSlot* table = CurrentTable();
  const auto length = static_cast<size_t>(table->recordLength);
  return {code, table->currentRecord, table->lockedRecord,
          std::string(WorkingRecord(table), length), std::string(OldRecord(table), length)};
}

// Records of 5,001 bytes: a chunk holds six of them, so twenty records take several chunks.
class StepperTest : public TableTest {
 protected:
  static std::vector<testing::FieldSpec> Fields() {
    std::vector<testing::FieldSpec> fields;
    for (int i = 0; i < 20; ++i)
      fields.push_back({"F" + std::to_string(i), 'C', 250});
    return fields;
  }
  static std::string Record(int n) {
    std::string record(5001, ' ');
    record[0] = n % 3 == 0 ? '*' : ' ';
    for (size_t at = 1; at < record.size(); at += 97)
      record[at] = static_cast<char>('a' + (n + at) % 26);
    return record;
  }
  void WriteRecords(int count) {
    std::vector<std::string> records;
    for (int n = 1; n <= count; ++n)
      records.push_back(Record(n));
    Write("w.dbf", TableBytes(Fields(), records));
  }
  void Start(int32_t start) {
    TableSlot* table = CurrentTable();
    std::memset(OldRecord(table), '#', static_cast<size_t>(table->recordLength));
    if (start > 0) {
      ASSERT_EQ(ReadRecord(start), 0);
    } else {
      CurrentTable()->currentRecord = start;
    }
  }
};

TEST_F(StepperTest, EveryStepIsTheSkipOfOneRecord) {
  WriteRecords(20);
  ASSERT_EQ(OpenTable("w", 0), 0);
  ASSERT_EQ(RecordChunkCapacity(), 6);
  const struct {
    int32_t start;  // 0 no record yet, -1 past the end
    int32_t step;
  } cases[] = {{1, 1},   {0, 1},   {-1, 1}, {5, 1},  {6, 1},  {7, 1},  {19, 1}, {20, 1},
               {20, -1}, {-1, -1}, {0, -1}, {7, -1}, {6, -1}, {2, -1}, {1, -1}, {13, -1}};
  // Once as a plain skip runs, and once with every record held (the whole-table work's locks),
  // where each record read also becomes the before-image of a rewrite to come.
  for (const bool whole : {false, true}) {
    if (whole) {
      ASSERT_EQ(LockTable(call_, 0, TableAccess::kWhole), 0);
    }
    for (const auto& c : cases) {
      std::vector<Move> skips;
      Start(c.start);
      for (int k = 0; k < 24; ++k)
        skips.push_back(Moved(Skip(c.step)));
      std::vector<Move> steps;
      Start(c.start);
      RecordStepper stepper(c.step);
      for (int k = 0; k < 24; ++k)
        steps.push_back(Moved(stepper.Step()));
      for (size_t k = 0; k < skips.size(); ++k) {
        ASSERT_TRUE(steps[k] == skips[k])
            << (whole ? "held, " : "") << "from " << c.start << " by " << c.step << ", move "
            << k + 1 << ": code " << steps[k].code << " at " << steps[k].current << " claimed "
            << steps[k].claimed << " instead of " << skips[k].code << " at " << skips[k].current
            << " claimed " << skips[k].claimed;
      }
    }
    if (whole) {
      // The last case stopped at the top, reading record 1.
      EXPECT_EQ(std::string(OldRecord(CurrentTable()), 5001), Record(1));
      UnlockTable(call_, 0);
    }
  }
}

TEST_F(StepperTest, RecordsAppendedMeanwhileAreMetAsSkipMeetsThem) {
  WriteRecords(8);
  ASSERT_EQ(OpenTable("w", 0), 0);
  ASSERT_EQ(ReadRecord(1), 0);
  RecordStepper stepper(1);
  EXPECT_EQ(stepper.Step(), kPositioned);  // the chunk holds records 2 to 7
  // Another program appends records 9 and 10 while the chunk is held.
  WriteRecords(10);
  for (int32_t n = 3; n <= 10; ++n) {
    ASSERT_EQ(stepper.Step(), kPositioned) << n;
    ASSERT_EQ(CurrentTable()->currentRecord, n);
    ASSERT_EQ(std::string(WorkingRecord(CurrentTable()), 5001), Record(n)) << n;
  }
  EXPECT_EQ(stepper.Step(), kNoRecord);
  EXPECT_EQ(CurrentTable()->currentRecord, -1);
  EXPECT_EQ(std::string(WorkingRecord(CurrentTable()), 5001), std::string(5001, ' '));
}

// After the read of a step, the steps onto the records it brought along read nothing: with
// the next read set to fail they still land, and the first step beyond them is the one that
// fails.
TEST_F(StepperTest, OneReadServesTheStepsOntoTheRecordsItBrought) {
  WriteRecords(20);
  ASSERT_EQ(OpenTable("w", 0), 0);
  const struct {
    int32_t start;
    int32_t step;
    int32_t lastServed;  // the last record the first read brought
  } cases[] = {{1, 1, 7}, {16, 1, 20}, {20, -1, 14}, {5, -1, 1}, {8, -1, 2}};
  for (const auto& c : cases) {
    // No record of an earlier case is kept in memory: the step beyond the read's records reads.
    FreeKeptRecords(CurrentTable()->fileHandle);
    ASSERT_EQ(ReadRecord(c.start), 0);
    RecordStepper stepper(c.step);
    ASSERT_EQ(stepper.Step(), kPositioned);
    SetFileFaults(FileFaults{0, 1, 0});
    for (int32_t n = c.start + 2 * c.step; n != c.lastServed + c.step; n += c.step) {
      ASSERT_EQ(stepper.Step(), kPositioned) << c.start << " by " << c.step << " to " << n;
      ASSERT_EQ(std::string(WorkingRecord(CurrentTable()), 5001), Record(n));
    }
    engine.lastError = kSuccess;
    const int16_t beyond = stepper.Step();
    if (c.lastServed == 20) {
      EXPECT_EQ(beyond, kNoRecord);  // the end needs no read
    } else {
      EXPECT_EQ(beyond, kFailed) << c.start << " by " << c.step;
      EXPECT_EQ(engine.lastError, kReadFailed);
    }
    SetFileFaults(FileFaults{});
  }
}

TEST_F(StepperTest, AFailedReadIsReportedAsSkipReportsIt) {
  WriteRecords(12);
  ASSERT_EQ(OpenTable("w", 0), 0);
  for (int forward = 0; forward < 2; ++forward) {
    Move moves[2];
    int16_t errors[2];
    for (int stepper = 0; stepper < 2; ++stepper) {
      FreeKeptRecords(CurrentTable()->fileHandle);
      ASSERT_EQ(ReadRecord(7), 0);
      RecordStepper steps(forward ? 1 : -1);
      SetFileFaults(FileFaults{0, 1, 0});  // the next read fails
      engine.lastError = kSuccess;
      moves[stepper] = Moved(stepper ? steps.Step() : Skip(forward ? 1 : -1));
      errors[stepper] = engine.lastError;
    }
    EXPECT_EQ(moves[1].code, kFailed);
    EXPECT_EQ(errors[1], kReadFailed);
    EXPECT_EQ(moves[1].current, forward ? 8 : 6);
    EXPECT_TRUE(moves[1] == moves[0]);
    EXPECT_EQ(errors[1], errors[0]);
  }
}

TEST_F(NavigationTest, NoCurrentTable) {
  for (auto op : {+[] { return GoTop(); }, +[] { return GoBottom(); }, +[] { return Skip(1); }}) {
    engine.lastError = kSuccess;
    EXPECT_EQ(op(), -1);
    EXPECT_EQ(engine.lastError, kNoCurrentTable);
  }
}

}  // namespace
}  // namespace tarnwick
