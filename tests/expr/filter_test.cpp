// The record filter's mechanism: which records pass, and skips that count only those.
#include <gtest/gtest.h>

#include "commands/filter_commands.h"
#include "expr/expr_fixture.h"
#include "table/navigation.h"
#include "table/record_storage.h"

namespace tarnwick::testing {
namespace {

class FilterTest : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    // Records 2 and 5 of 6 pass "AGE > 50".
    MakeTable(
        "PEOPLE", {{"NAME", 'C', 6}, {"AGE", 'N', 3}},
        {{"ANN", "10"}, {"BEN", "60"}, {"CY", "20"}, {"DOT", "30"}, {"EVE", "70"}, {"FAY", "40"}});
  }
  void TearDown() override {
    ReleaseFilter();
    ExprTest::TearDown();
  }
  void SetFilter(const char* text) {
    ReleaseFilter();
    ASSERT_GT(CompileExpression(text, engine.currentTable, &engine.filter), 0) << text;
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

TEST_F(FilterTest, WithoutAFilterEveryRecordPasses) {
  ASSERT_EQ(engine.filter, nullptr);
  ASSERT_EQ(GoTop(), 0);
  EXPECT_EQ(RecordPassesFilter(), 1);
  EXPECT_EQ(FilteredSkip(3), kPositioned);
  EXPECT_EQ(CurrentRecordNumber(), 4);
}

}  // namespace
}  // namespace tarnwick::testing
