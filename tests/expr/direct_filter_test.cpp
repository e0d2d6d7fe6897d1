// The filter judged straight from the record against the evaluator: the same answer on every
// record, for field texts that are blank, overflowed, signed, oddly spaced or finer than the
// evaluator's six decimals; and the shapes it must leave to the evaluator.
#include "expr/direct_filter.h"

#include <gtest/gtest.h>

#include "commands/filter_commands.h"
#include "expr/filter_fixture.h"
#include "table/record_storage.h"

namespace tarnwick::testing {
namespace {

const std::vector<FieldSpec>& Fields() {
  static const std::vector<FieldSpec> fields = {
      {"AGE", 'N', 3},  {"AMT", 'N', 10, 2}, {"FINE", 'N', 12, 7}, {"CITY", 'C', 6},
      {"NAME", 'C', 3}, {"BORN", 'D', 8},    {"OK", 'L', 1},       {"NOTE", 'M', 10},
  };
  return fields;
}

// Each column cycles through its own texts, so that the rows meet them in many combinations.
std::vector<std::vector<std::string>> Rows() {
  const std::vector<std::string> ages = {" 50", " 51", " 49", "-51", "   ", "***", "5 1", "+51",
                                         "51.", ".51", "051", "-0 ", "51a", "  0", "-50"};
  const std::vector<std::string> amounts = {"     50.00", "     50.01", "    -50.00", "          ",
                                            "**********", "     49.99", "    51.004", "   -0.0000",
                                            "     51   ", "50.0000004"};
  const std::vector<std::string> fines = {"   1.0000004", "   0.9999995", "   1.0000005",
                                          "  50.0000005", "  -0.0000004", "            ",
                                          "************", "  51.0000000", "0.00000049999"};
  const std::vector<std::string> cities = {"CITY07", "CITY0 ", "city07", "CITY7 ",
                                           "      ", "CITY08", "CITY07"};
  const std::vector<std::string> names = {"CIT", "ABC", "   ", "ZZZ"};
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < 90; ++i) {
    rows.push_back({ages[i % ages.size()], amounts[i % amounts.size()], fines[i % fines.size()],
                    cities[i % cities.size()], names[i % names.size()], "20240102", "T",
                    "          "});
  }
  return rows;
}

class DirectFilterTest : public FilterFixture {
 protected:
  void SetUp() override {
    FilterFixture::SetUp();
    rows_ = Rows();
    MakeTable("PEOPLE", Fields(), rows_);
  }

  std::vector<std::vector<std::string>> rows_;
};

TEST_F(DirectFilterTest, JudgesEveryRecordAsTheEvaluatorDoes) {
  const char* filters[] = {
      "AGE > 50",
      "AGE < 51",
      "AGE = 51",
      "AGE >= 51",
      "AGE <= 0",
      "AGE # 51",
      "AGE <> -51",
      "50 < AGE",
      "-0.5 <= AGE",
      "AGE = 0",
      "AGE = 051.000",
      "AMT = 50",
      "AMT > 49.995",
      "AMT < 0",
      "AMT = 51",
      "FINE = 1",
      "FINE > 1",
      "FINE >= 0.9999995",
      "FINE > 50",
      "FINE <= 0",
      "FINE = 0",
      "AGE = AMT",
      "AMT < FINE",
      "CITY = 'CITY07'",
      "'CITY07' = CITY",
      "CITY = 'CITY'",
      "CITY > 'CITY07'",
      "CITY < 'c'",
      "CITY # 'CITY07'",
      "CITY >= 'CITY07X'",
      "CITY = NAME",
      "NAME < CITY",
      "AGE > 50 .AND. CITY = 'CITY07'",
      "AGE > 50 .OR. CITY = 'CITY07'",
      ".NOT. (AGE > 50)",
      ".NOT. (AGE > 50 .AND. CITY = 'CITY07') .OR. AMT <= 0",
      "(AGE > 50 .OR. FINE = 1) .AND. .NOT. (NAME = 'ZZZ') .AND. AMT # 50",
  };
  // Filters that pass every record or none.
  const char* constants[] = {"1 < 2", "'A' = 'B'", "CITY = ''"};
  for (const char* text : constants) {
    SetFilter(text);
    const DirectFilter direct(engine.filter);
    ASSERT_TRUE(direct.Usable()) << text;
    ASSERT_EQ(ReadRecord(1), 0);
    EXPECT_EQ(direct.Passes(), RecordPassesFilter()) << text;
  }
  for (const char* text : filters) {
    SetFilter(text);
    const DirectFilter direct(engine.filter);
    ASSERT_TRUE(direct.Usable()) << text;
    int passed = 0;
    for (int32_t r = 1; r <= static_cast<int32_t>(rows_.size()); ++r) {
      ASSERT_EQ(ReadRecord(r), 0);
      const int16_t expected = RecordPassesFilter();
      ASSERT_GE(expected, 0) << text;
      EXPECT_EQ(direct.Passes(), expected) << text << " on record " << r;
      passed += expected;
    }
    // Every case selects some records and leaves others.
    EXPECT_GT(passed, 0) << text;
    EXPECT_LT(passed, static_cast<int>(rows_.size())) << text;
  }
}

TEST_F(DirectFilterTest, LeavesOtherShapesToTheEvaluator) {
  const char* filters[] = {
      "AGE > 'X'",                // two types: the evaluator reports the error
      "AGE > 50 .AND. CITY = 5",  // the same in an operand of .AND.
      "BORN = '20240102'",        // a date is not a text
      "OK = 'T'",                 // nor is a logical field
      "NOTE = ' '",               // memo fields have no value
      "AGE + 1 > 50",             // arithmetic
      "RECNO() > 3",              // functions
      "UPPER(CITY) = 'CITY07'",
      "'CITY' $ CITY",
      "AGE > 50 .AND. .T.",  // ".T." is a text
      "AGE",                 // not a logical value at all
      ".NOT. AGE > 50",      // (.NOT. AGE) > 50: .NOT. of a number
  };
  for (const char* text : filters) {
    CompiledExpression* program = nullptr;
    if (CompileExpression(text, engine.currentTable, &program) < 0) continue;
    EXPECT_FALSE(DirectFilter(program).Usable()) << text;
    ReleaseExpression(program);
  }
  // More comparisons than it keeps room for.
  std::string chain = "AGE>1";
  for (int i = 0; i < DirectFilter::kMaxNodes / 2; ++i)
    chain += " .OR. AGE>1";
  SetFilter(chain.c_str());
  EXPECT_FALSE(DirectFilter(engine.filter).Usable());
  // Nor without its table.
  SetFilter("AGE > 50");
  CloseAllTables();
  EXPECT_FALSE(DirectFilter(engine.filter).Usable());
}

}  // namespace
}  // namespace tarnwick::testing
