// The record filter's mechanism: which records pass, and skips that count only those.
#include <gtest/gtest.h>

#include "commands/filter_commands.h"
#include "expr/filter_fixture.h"
#include "table/navigation.h"
#include "table/record_storage.h"

namespace tarnwick::testing {
namespace {

class FilterTest : public FilterFixture {
 protected:
  void SetUp() override {
    FilterFixture::SetUp();
    // Records 2 and 5 of 6 pass "AGE > 50".
    MakeTable(
        "PEOPLE", {{"NAME", 'C', 6}, {"AGE", 'N', 3}},
        {{"ANN", "10"}, {"BEN", "60"}, {"CY", "20"}, {"DOT", "30"}, {"EVE", "70"}, {"FAY", "40"}});
  }
};

TEST_F(FilterTest, SkipsCountOnlyPassingRecords) {
  SetFilter("AGE > 50");
  ASSERT_EQ(ReadRecord(2), 0);
  EXPECT_EQ(RecordPassesFilter(), 1);
  EXPECT_EQ(FilteredSkip(1), kPositioned);
  EXPECT_EQ(CurrentRecordNumber(), 5);
  EXPECT_EQ(FilteredSkip(1), kNoRecord);
  EXPECT_EQ(FilteredSkip(-1), kPositioned);
  EXPECT_EQ(CurrentRecordNumber(), 5);
  EXPECT_EQ(FilteredSkip(-1), kPositioned);
  EXPECT_EQ(CurrentRecordNumber(), 2);
  // Backwards past the first passing record: the skip stops at record 1 like Skip does.
  EXPECT_EQ(FilteredSkip(-1), kStoppedAtTop);
  EXPECT_EQ(CurrentRecordNumber(), 1);
  EXPECT_EQ(RecordPassesFilter(), 0);
  EXPECT_EQ(FilteredSkip(2), kPositioned);
  EXPECT_EQ(CurrentRecordNumber(), 5);
}

TEST_F(FilterTest, NonLogicalValuesPassNothing) {
  SetFilter("NAME");
  ASSERT_EQ(GoTop(), 0);
  EXPECT_EQ(RecordPassesFilter(), 0);
  EXPECT_EQ(FilteredSkip(1), kNoRecord);
}

TEST_F(FilterTest, AnEvaluationFailureStopsTheSkip) {
  // Passes record 1 and cannot be judged on record 2: no square root of -35.
  SetFilter("(25 - AGE)^0.5 >= 0");
  ASSERT_EQ(GoTop(), 0);
  EXPECT_EQ(RecordPassesFilter(), 1);
  engine.lastError = kSuccess;
  EXPECT_EQ(FilteredSkip(5), -1);
  EXPECT_EQ(engine.lastError, kExpressionTooLarge);
  EXPECT_EQ(CurrentRecordNumber(), 2);
}

TEST_F(FilterTest, AFailureIsReportedWhereTheOtherOperandAlreadyDecides) {
  // Record 2 cannot be judged (no square root of -35), whatever the other operand says: .AND.
  // and .OR. look at both, on either side.
  const char* filters[] = {
      "(25 - AGE)^0.5 >= 0 .AND. NAME = 'ZZZ'",
      "NAME = 'ZZZ' .AND. (25 - AGE)^0.5 >= 0",
      "NAME # 'ZZZ' .OR. (25 - AGE)^0.5 >= 0",
      "(25 - AGE)^0.5 >= 0 .OR. AGE > 0",
  };
  for (const char* text : filters) {
    SetFilter(text);
    ASSERT_EQ(ReadRecord(1), 0);
    engine.lastError = kSuccess;
    EXPECT_EQ(FilteredSkip(1), -1) << text;
    EXPECT_EQ(engine.lastError, kExpressionTooLarge) << text;
    EXPECT_EQ(CurrentRecordNumber(), 2) << text;
  }
}

// Thousands of records, many reads' worth: every skip lands where a plain model of the
// selection says, forwards and backwards, in steps of one and of several.
TEST_F(FilterTest, LongScansLandOnEveryPassingRecord) {
  std::vector<std::vector<std::string>> rows;
  std::vector<int32_t> passing;  // AGE > 50 .AND. NAME = 'B'
  for (int32_t r = 1; r <= 3000; ++r) {
    const int age = (r * 37) % 100;
    const std::string name = r % 7 == 0 ? "BOB" : "ANN";
    rows.push_back({name, std::to_string(age)});
    if (age > 50 && name[0] == 'B') passing.push_back(r);
  }
  MakeTable("MANY", {{"NAME", 'C', 6}, {"AGE", 'N', 3}}, rows);
  SetFilter("AGE > 50 .AND. NAME = 'B'");
  ASSERT_GT(passing.size(), 100u);
  ASSERT_EQ(GoTop(), 0);
  std::vector<int32_t> forwards;
  while (FilteredSkip(1) == kPositioned) {
    forwards.push_back(CurrentRecordNumber());
    ASSERT_EQ(RecordPassesFilter(), 1);
  }
  EXPECT_EQ(forwards, passing);
  EXPECT_EQ(CurrentRecordNumber(), 0);  // past the end
  std::vector<int32_t> backwards;
  while (FilteredSkip(-1) == kPositioned)
    backwards.insert(backwards.begin(), CurrentRecordNumber());
  EXPECT_EQ(backwards, passing);
  EXPECT_EQ(CurrentRecordNumber(), 1);  // stopped at the top
  ASSERT_EQ(GoTop(), 0);
  for (size_t k = 4; k < passing.size(); k += 5) {
    ASSERT_EQ(FilteredSkip(5), kPositioned);
    EXPECT_EQ(CurrentRecordNumber(), passing[k]);
  }
  EXPECT_EQ(FilteredSkip(static_cast<int32_t>(passing.size())), kNoRecord);
}

TEST_F(FilterTest, WithoutAFilterEveryRecordPasses) {
  ASSERT_EQ(engine.filter, nullptr);
  ASSERT_EQ(GoTop(), 0);
  EXPECT_EQ(RecordPassesFilter(), 1);
  EXPECT_EQ(FilteredSkip(3), kPositioned);
  EXPECT_EQ(CurrentRecordNumber(), 4);
}

}  // namespace
}  // namespace tarnwick::testing
