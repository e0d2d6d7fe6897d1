// The evaluator: values and their types, the functions, the type rules, room in the work area,
// and the table and record an evaluation is given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "expr/expr_fixture.h"
#include "expr/expression.h"
#include "storage/engine_variables.h"
#include "table/navigation.h"
#include "table/record_storage.h"
#include "table/table_lifecycle.h"
#include "table/table_slot.h"
#include "util/date.h"

namespace tarnwick::testing {
namespace {

const std::vector<FieldSpec> kPeople = {
    {"NAME", 'C', 10},     {"AGE", 'N', 3},    {"BORN", 'D', 8}, {"MARRIED", 'L', 1},
    {"SALARY", 'N', 8, 2}, {"NOTES", 'M', 10}, {"CITY", 'C', 6}, {"BIG", 'C', 255},
};

struct Case {
  const char* text;
  char type;  // 0: fails with `error`
  std::string value;
  int16_t error = 0;
};

class EvaluateTest : public ExprTest {
 protected:
  // Evaluates the case's text on the current record and compares.
  void Check(const Case& c) {
    Evaluated r = Evaluate(c.text);
    if (c.type == 0) {
      EXPECT_EQ(r.type, -1) << "'" << c.text << "'";
      EXPECT_EQ(r.error, c.error) << "'" << c.text << "'";
    } else {
      EXPECT_EQ(r.type, c.type) << "'" << c.text << "'";
      EXPECT_EQ(Shown(r), c.value) << "'" << c.text << "'";
    }
  }
  void SetUp() override {
    ExprTest::SetUp();
    people_ = MakeTable("PEOPLE", kPeople,
                        {{"Alice", " 42", "19800115", "y", " 1234.50", "", "OSLO", "b"},
                         {"Bob", "  7", "        ", "n", "   -0.25", "", "ROME"},
                         {"Carol", "100", "20000229", "?", "        ", "", "OSLO"}},
                        "2");
    ASSERT_EQ(GoTop(), 0);
  }
  // "L" values as "true"/"false", others as their text.
  std::string Shown(const Evaluated& r) {
    if (r.type == 'L') {
      int16_t flag;
      std::memcpy(&flag, r.value.data(), sizeof flag);
      return flag != 0 ? "true" : "false";
    }
    return r.value;
  }
  int16_t people_ = -1;
};

TEST_F(EvaluateTest, ValuesAndTypes) {
  const Case cases[] = {
      // Numbers travel as "%f" texts, rounded to six decimals at every step.
      {"1 + 2", 'N', "3.000000"},
      {"1/3", 'N', "0.333333"},
      {"(1/3)*3", 'N', "0.999999"},
      {"2^3^2", 'N', "64.000000"},
      {"2**10 - 24", 'N', "1000.000000"},
      {"10 - 2 - 3", 'N', "5.000000"},
      {"-1.5 * 2", 'N', "-3.000000"},
      {"007", 'N', "007"},  // a numeral alone keeps its written form
      {"5-3", 'N', "5-3"},
      {"5-3 + 0", 'N', "5.000000"},  // read as 5
      {"7/0", 'N', "0.000000"},      // nothing is divided by zero
      {"0 - 0", 'N', "0.000000"},
      {"10^247 > 0", 'L', "true"},
      // Texts.
      {"'AB' + 'CD'", 'C', "ABCD"},
      {"'AB  ' - 'CD'", 'C', "ABCD  "},
      {"'AB  ' + 'CD'", 'C', "AB  CD"},
      {"'  ' - 'X'", 'C', "X  "},
      {"'' + ''", 'C', ""},
      {".T.", 'C', "T"},
      {".F. + .T.", 'C', "FT"},
      // Comparisons over the shorter length.
      {"'ABC' = 'AB'", 'L', "true"},
      {"'AB' = 'ABC'", 'L', "true"},
      {"'' = 'X'", 'L', "true"},
      {"'AB' # 'AC'", 'L', "true"},
      {"'AB' <> 'AB'", 'L', "false"},
      {"'B' > 'A'", 'L', "true"},
      {"'B' >= 'B'", 'L', "true"},
      {"'A' <= 'B'", 'L', "true"},
      {"'a' < 'B'", 'L', "false"},  // byte order by default
      {"2 < 10", 'L', "true"},      // numbers compare as reals
      {"'2' < '10'", 'L', "false"},
      {"1.50 = 1.5", 'L', "true"},
      {"'BC' $ 'ABCD'", 'L', "true"},
      {"'' $ 'X'", 'L', "true"},
      {"'X' $ ''", 'L', "false"},
      {"'CD' $ 'ABC'", 'L', "false"},
      {"'ABCD' $ 'BC'", 'L', "false"},
      // Logical operators take only logical values.
      {"1 < 2 .AND. 2 < 3", 'L', "true"},
      {"1 < 2 .AND. 3 < 2", 'L', "false"},
      {"1 > 2 .OR. 2 < 3", 'L', "true"},
      {".NOT. (1 = 2)", 'L', "true"},
      {".NOT. .NOT. (1 = 2)", 'L', "false"},
      {"(1 = 1) = (2 = 2)", 0, "", kWrongType},
      {".T. .AND. 1 < 2", 0, "", kWrongType},
      {".NOT. 'X'", 0, "", kWrongType},
      // Mixed types.
      {"1 + 'A'", 0, "", kWrongType},
      {"'A' * 'B'", 0, "", kWrongType},
      {"'A' / 'B'", 0, "", kWrongType},
      {"'A' ^ 'B'", 0, "", kWrongType},
      {"1 $ 12", 0, "", kWrongType},
      {"1 = '1'", 0, "", kWrongType},
      {"DATE() + 1", 0, "", kWrongType},  // no date arithmetic
      {"DATE() $ DATE()", 0, "", kWrongType},
      // Numbers without a number text.
      {"10^248", 0, "", kExpressionTooLarge},
      {"10^400", 0, "", kExpressionTooLarge},
      {"(-8)^0.5", 0, "", kExpressionTooLarge},
  };
  for (const Case& c : cases)
    Check(c);
}

TEST_F(EvaluateTest, Functions) {
  const Case cases[] = {
      {"STR(3)", 'C', "      3.00"},
      {"STR(3.14159, 8, 3)", 'C', "   3.141"},  // cut, not rounded
      {"STR(2.999, 6, 1)", 'C', "   2.9"},
      {"STR(-2.5, 5, 0)", 'C', "   -2"},
      {"STR(42, 4)", 'C', "****"},
      {"STR(4, 3, 5)", 'C', "4.0"},  // more decimals than the width: width less 2
      {"STR(12345, 3)", 'C', "***"},
      {"STR(1, 0)", 'C', ""},
      {"STR(1, -5)", 'C', ""},
      {"STR(1, 200)", 'C', std::string(124, ' ') + "1.00"},
      {"STR(1, 5.9)", 'C', " 1.00"},  // the width is cut toward zero
      {"STR('1')", 0, "", kWrongType},
      {"STR(1, '5')", 0, "", kWrongType},
      {"STR()", 0, "", kWrongType},
      {"SUBSTR('ABCDEF', 0, 2)", 'C', "AB"},
      {"SUBSTR('ABCDEF', 2, 3)", 'C', "BCD"},
      {"SUBSTR('ABCDEF', 4, 99)", 'C', "DEF"},
      {"SUBSTR('ABC', 5, 2)", 'C', "C"},
      {"SUBSTR('ABC', 2, 0)", 'C', ""},
      {"SUBSTR('ABC', 2, -3)", 'C', ""},
      {"SUBSTR('', 1, 2)", 'C', ""},
      {"SUBSTR('ABC', 2)", 0, "", kWrongType},
      {"SUBSTR(1, 2, 3)", 0, "", kWrongType},
      {"IIF(1 < 2, 'X', 'Y')", 'C', "X"},
      {"IIF(1 > 2, 'X', 'Y')", 'C', "Y"},
      {"IIF(1 > 2, 1, 2 + 3)", 'N', "5.000000"},
      {"IIF(1 < 2, 'LONGER', '')", 'C', "LONGER"},
      {"IIF(AGE > 1, 'X', 2)", 0, "", kWrongType},
      {"IIF(.T., 'X', 'Y')", 0, "", kWrongType},
      {"IIF(1 < 2, 'X')", 0, "", kWrongType},
      {"VAL('12.5kg')", 'N', "12.500000"},
      {"VAL('abc')", 'N', "0.000000"},
      {"VAL('  -3')", 'N', "-3.000000"},
      {"VAL(5)", 0, "", kWrongType},
      {"UPPER('abc1-z')", 'C', "ABC1-Z"},
      {"UPPER(NAME)", 'C', "ALICE     "},
      {"UPPER(1)", 0, "", kWrongType},
      {"CTOD('20240506')", 'D', "20240506"},
      {"CTOD('2024050699')", 'D', "20240506"},
      {"CTOD('2024')", 'D', "2024    "},
      {"DTOC(CTOD('19991231'))", 'C', "19991231"},
      {"DTOS(BORN)", 'C', "19800115"},
      {"DTOC('19991231')", 0, "", kWrongType},
      {"CTOD(1)", 0, "", kWrongType},
      {"RECNO()", 'N', "1.000000"},
      {"RECCOUNT()", 'N', "3.000000"},
      {"DELETED()", 'L', "false"},
      {"DEL()", 'C', " "},
      {"RECNO(1, 2, 3, 4)", 'N', "1.000000"},  // arguments beyond need are evaluated, ignored
  };
  for (const Case& c : cases)
    Check(c);
}

TEST_F(EvaluateTest, DateAndTimeComeFromTheClock) {
  char today[9] = {};
  TodayText(today);
  Evaluated date = Evaluate("DATE()");
  EXPECT_EQ(date.type, 'D');
  // The clock may pass midnight between the two readings; one retry settles it.
  if (date.value != today) {
    TodayText(today);
    date = Evaluate("DATE()");
  }
  EXPECT_EQ(date.value, today);
  Evaluated dtoc = Evaluate("DTOC(DATE())");
  Evaluated dtos = Evaluate("DTOS(DATE())");
  EXPECT_EQ(dtoc.type, 'C');
  EXPECT_EQ(dtoc.value, dtos.value);
  EXPECT_EQ(dtoc.value.size(), 8u);
  EXPECT_EQ(dtoc.value.find_first_not_of("0123456789"), std::string::npos);

  Evaluated time = Evaluate("TIME()");
  EXPECT_EQ(time.type, 'C');
  ASSERT_EQ(time.value.size(), 8u);
  EXPECT_EQ(time.value[2], ':');
  EXPECT_EQ(time.value[5], ':');
  EXPECT_LE(std::stoi(time.value.substr(0, 2)), 23);
}

TEST_F(EvaluateTest, FieldsOfTheCurrentRecord) {
  const Case first[] = {
      {"NAME", 'C', "Alice     "},
      {"AGE", 'N', "42.000000"},
      {"SALARY", 'N', "1234.500000"},
      {"BORN", 'D', "19800115"},
      {"MARRIED", 'C', "T"},  // "y" reads as "T"
      {"MARRIED = .T.", 'L', "true"},
      {"AGE > 41 .AND. CITY = 'OSLO'", 'L', "true"},
      {"UPPER(NAME) + DTOS(BORN)", 'C', "ALICE     19800115"},
      {"BORN > CTOD('19791231')", 'L', "true"},
      {"'LIC' $ UPPER(NAME)", 'L', "true"},
      {"MARRIED .AND. AGE > 1", 0, "", kWrongType},  // MARRIED is a character value
      {".NOT. NAME", 0, "", kWrongType},
      {"NAME > 5", 0, "", kWrongType},
      {"NOTES", 0, "", kWrongType},  // memo fields have no value in an expression
  };
  for (const Case& c : first)
    Check(c);

  ASSERT_EQ(Skip(1), 0);
  const Case second[] = {
      {"AGE", 'N', "7.000000"},     {"SALARY", 'N', "-0.250000"}, {"BORN", 'D', "        "},
      {"MARRIED", 'C', "F"},        {"DELETED()", 'L', "true"},   {"DEL()", 'C', "*"},
      {"RECNO()", 'N', "2.000000"},
  };
  for (const Case& c : second)
    Check(c);

  ASSERT_EQ(Skip(1), 0);
  const Case third[] = {
      {"MARRIED", 'C', "?"},  // other bytes stay as they are
      {"SALARY", 'N', "0.000000"},
  };
  for (const Case& c : third)
    Check(c);

  ASSERT_EQ(Skip(1), 3);  // past the end: a blank record, record number -1
  Evaluated recno = Evaluate("RECNO()");
  EXPECT_EQ(recno.value, "-1.000000");
}

TEST_F(EvaluateTest, ValuesNeverPassTheWorkArea) {
  // Eleven 255-byte fields fill 2,805 bytes; twelve do not fit in 3,000.
  std::string eleven = "BIG";
  for (int i = 0; i < 10; ++i)
    eleven += "+BIG";
  Evaluated r = Evaluate(eleven);
  EXPECT_EQ(r.type, 'C');
  EXPECT_EQ(r.value.size(), 2805u);
  EXPECT_EQ(Evaluate(eleven + "+BIG").error, kExpressionTooLarge);
  // Comparisons, functions and constants that would start past the end fail the same way.
  for (const std::string& text : {"(" + eleven + "+BIG) = 'X'", "UPPER(" + eleven + "+BIG)",
                                  "STR(1, 128) + '" + std::string(70, 'x') + "' + " + eleven,
                                  "SUBSTR(" + eleven + ", 1, 2) + " + eleven}) {
    Evaluated failed = Evaluate(text);
    EXPECT_EQ(failed.type, -1) << text;
    EXPECT_EQ(failed.error, kExpressionTooLarge) << text;
  }
  // The value is followed by a NUL when it leaves room for one.
  CompiledExpression* program = nullptr;
  ASSERT_GT(CompileExpression("'AB' + 'C'", engine.currentTable, &program), 0);
  EXPECT_STREQ(EvaluateOnWorkingRecord(program).text, "ABC");
  ReleaseExpression(program);
}

TEST_F(EvaluateTest, BytesOfAnyValueTravelUnchanged) {
  MakeTable("RAW", {{"RAW", 'C', 4}}, {{std::string("a\0b\xff", 4)}});
  ASSERT_EQ(GoTop(), 0);
  const Case cases[] = {
      {"UPPER(RAW)", 'C', std::string("A\0B\xff", 4)},
      {"RAW + 'x'", 'C', std::string("a\0b\xffx", 5)},
      {"UPPER('a\x80\xffz')", 'C', "A\x80\xffZ"},
      {"SUBSTR(RAW, 2, 2) = CTOD(RAW)", 0, "", kWrongType},
      {"'\x01' $ RAW", 'L', "false"},
  };
  for (const Case& c : cases)
    Check(c);
}

TEST_F(EvaluateTest, NoProgramIsMinus510) {
  engine.lastError = kSuccess;
  const ExpressionValue value = EvaluateExpression(nullptr, people_, WorkingRecord(CurrentTable()));
  EXPECT_EQ(value.text, nullptr);
  EXPECT_EQ(value.type, -1);
  EXPECT_EQ(engine.lastError, kNoExpression);
}

TEST_F(EvaluateTest, AnEvaluationReadsTheTableAndRecordItIsGiven) {
  CompiledExpression* program = nullptr;
  ASSERT_GT(CompileExpression("NAME + STR(RECNO(), 2, 0) + DEL()", people_, &program), 0);
  const std::string record(WorkingRecord(TableAt(people_)),
                           static_cast<size_t>(TableAt(people_)->recordLength));
  int16_t other = MakeTable("OTHER", {{"NAME", 'C', 8}}, {{"PARIS"}});
  ASSERT_EQ(GoTop(), 0);
  ASSERT_EQ(engine.currentTable, other);
  // PEOPLE's working record, whichever table is current.
  EXPECT_STREQ(EvaluateExpression(program, people_, WorkingRecord(TableAt(people_))).text,
               "Alice      1 ");
  // Any bytes of a PEOPLE record: the name and the deletion mark are read from them.
  std::string changed = record;
  changed[0] = '*';
  changed.replace(1, 5, "Bruno");
  EXPECT_STREQ(EvaluateExpression(program, people_, changed.data()).text, "Bruno      1*");
  EXPECT_EQ(engine.currentTable, other);
  EXPECT_EQ(std::string(WorkingRecord(TableAt(people_)), record.size()), record);
  // Without a table there is no record number.
  const ExpressionValue none = EvaluateExpression(program, -1, nullptr);
  EXPECT_EQ(none.type, -1);
  EXPECT_EQ(none.length, 0);
  EXPECT_EQ(engine.lastError, kNoCurrentTable);
  ReleaseExpression(program);

  // A failed evaluation leaves the current table alone too.
  ASSERT_GT(CompileExpression("NAME > 5", people_, &program), 0);
  EXPECT_EQ(EvaluateExpression(program, people_, record.data()).type, -1);
  EXPECT_EQ(engine.lastError, kWrongType);
  EXPECT_EQ(engine.currentTable, other);
  ReleaseExpression(program);
}

TEST_F(EvaluateTest, AQualifiedNameReadsTheNamedTablesCurrentRecord) {
  int16_t other = MakeTable("OTHER", {{"CITY", 'C', 8}, {"ZIP", 'N', 5}},
                            {{"PARIS", "75001"}, {"LIMA", "15001"}});
  ASSERT_EQ(GoTop(), 0);
  SelectTable(people_);
  CompiledExpression* program = nullptr;
  ASSERT_GT(CompileExpression("NAME + OTHER->CITY + STR(OTHER->ZIP, 5, 0)", people_, &program), 0);
  EXPECT_STREQ(EvaluateOnWorkingRecord(program).text, "Alice     PARIS   75001");
  SelectTable(other);
  ASSERT_EQ(Skip(1), 0);
  SelectTable(people_);
  EXPECT_STREQ(EvaluateOnWorkingRecord(program).text, "Alice     LIMA    15001");
  EXPECT_EQ(engine.currentTable, people_);

  // Once the named table is closed, its fields cannot be read.
  SelectTable(other);
  CloseTable();
  SelectTable(people_);
  EXPECT_EQ(EvaluateOnWorkingRecord(program).type, -1);
  EXPECT_EQ(engine.lastError, kTableNotOpen);
  EXPECT_EQ(engine.currentTable, people_);
  ReleaseExpression(program);
}

TEST_F(EvaluateTest, AnExpressionOfAClosedTableReadsNoOtherTable) {
  CompiledExpression* fields = nullptr;
  CompiledExpression* recno = nullptr;
  CompiledExpression* constant = nullptr;
  ASSERT_GT(CompileExpression("CITY", people_, &fields), 0);
  ASSERT_GT(CompileExpression("RECNO()", people_, &recno), 0);
  ASSERT_GT(CompileExpression("'K' + 'O'", people_, &constant), 0);
  int16_t other = MakeTable("OTHER", {{"CITY", 'C', 8}}, {{"PARIS"}});
  ASSERT_EQ(GoTop(), 0);
  SelectTable(people_);
  CloseTable();
  ASSERT_EQ(engine.currentTable, other);
  // OTHER has a field CITY too, and a record 1: neither may be read for PEOPLE's expressions.
  EXPECT_EQ(EvaluateOnWorkingRecord(fields).type, -1);
  EXPECT_EQ(engine.lastError, kUnrecognisedOperand);
  EXPECT_EQ(EvaluateOnWorkingRecord(recno).type, -1);
  EXPECT_EQ(engine.lastError, kNoCurrentTable);
  EXPECT_EQ(engine.currentTable, other);
  EXPECT_STREQ(EvaluateOnWorkingRecord(constant).text, "KO");
  ReleaseExpression(fields);
  ReleaseExpression(recno);
  ReleaseExpression(constant);
}

}  // namespace
}  // namespace tarnwick::testing
