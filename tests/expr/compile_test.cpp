// The compiler: the prefix code it writes, byte for byte, and every way a compilation fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr/expr_fixture.h"
#include "expr/expression.h"
#include "storage/engine_variables.h"
#include "storage/block.h"
#include "table/table_lifecycle.h"

namespace tarnwick::testing {
namespace {

// Reads prefix code back into a fully parenthesised infix text, so that a case states the
// tree it expects: "(A+(B*C))". Fields show as their names in the current table.
class Decoder {
 public:
  explicit Decoder(const std::string& bytes) : bytes_(bytes) {
    // Table byte, then the stored text as a character constant.
    pos_ = 3 + static_cast<unsigned char>(bytes_[2]);
  }
  std::string Item() {
    const auto code = Byte();
    switch (code) {
      case 0:
        return ".T.";
      case 1:
        return ".F.";
      case 2:
        return "'" + Run() + "'";
      case 3:
        return Run();
      case 81: {
        uint32_t n = 0;
        for (int k = 0; k < 4; ++k)
          n |= static_cast<uint32_t>(Byte()) << (8 * k);
        if (n >= 0x10000)
          return "T" + std::to_string((n >> 16) - 1) + "->#" + std::to_string(n & 0xFFFF);
        const FieldDescriptor* f = FieldInfo(static_cast<int16_t>(n));
        return f != nullptr ? std::string(f->name) : "#" + std::to_string(n);
      }
      case 11:
        return "(.NOT." + Item() + ")";
      default:
        break;
    }
    if (code >= 4 && code <= 18) {
      static const char* const kSymbols[] = {"+",  "-",  "*", "/", "^", ".AND.", ".OR.", "",
                                             ">=", "<=", ">", "<", "=", "#",     "$"};
      std::string right = Item();
      std::string left = Item();
      return "(" + left + kSymbols[code - 4] + right + ")";
    }
    if (code >= 19 && code <= 32) {
      static const char* const kNames[] = {"DATE",    "DTOC", "CTOD",  "RECNO",  "RECCOUNT",
                                           "TIME",    "STR",  "VAL",   "SUBSTR", "IIF",
                                           "DELETED", "DEL",  "UPPER", "DTOS"};
      int count = Byte();
      std::vector<std::string> args(static_cast<size_t>(count));
      for (int i = count - 1; i >= 0; --i)
        args[static_cast<size_t>(i)] = Item();
      std::string out = std::string(kNames[code - 19]) + "(";
      for (int i = 0; i < count; ++i)
        out += (i > 0 ? "," : "") + args[static_cast<size_t>(i)];
      return out + ")";
    }
    return "?" + std::to_string(code);
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  unsigned Byte() { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : 0; }
  std::string Run() {
    size_t n = Byte();
    std::string s = bytes_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  std::string bytes_;
  size_t pos_;
};

class CompileTest : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    MakeTable("T",
              {{"A", 'N', 5},
               {"B", 'N', 5},
               {"C", 'N', 5},
               {"NAME", 'C', 10},
               {"ABCDEFGHIJ", 'C', 3},
               {"X_1", 'C', 2}},
              {{"1", "2", "3", "JOE"}});
  }
  // The tree of a text that compiles, or "error N".
  std::string Tree(const std::string& text) {
    Compiled c = Compile(text);
    if (c.length < 0) return "error " + std::to_string(c.error);
    Decoder d(c.bytes);
    std::string tree = d.Item();
    EXPECT_TRUE(d.AtEnd()) << "bytes left after the item of '" << text << "'";
    return tree;
  }
};

TEST_F(CompileTest, ExpressionsCompileToTheirTrees) {
  struct Case {
    const char* text;
    const char* tree;
  };
  const Case cases[] = {
      // Precedence and left associativity.
      {"A + B * C", "(A+(B*C))"},
      {"A * B + C", "((A*B)+C)"},
      {"A - B - C", "((A-B)-C)"},
      {"A / B * C", "((A/B)*C)"},
      {"2^3^2", "((2^3)^2)"},
      {"2**3*4", "((2^3)*4)"},
      {"A + B = C .AND. A < B .OR. A > C", "((((A+B)=C).AND.(A<B)).OR.(A>C))"},
      {"A = B .OR. B = C .AND. C = A", "((A=B).OR.((B=C).AND.(C=A)))"},
      {"(A + B) * C", "((A+B)*C)"},
      {"A >= B", "(A>=B)"},
      {"A <= B", "(A<=B)"},
      {"A <> B", "(A#B)"},
      {"A # B", "(A#B)"},
      {"'JO' $ NAME", "('JO'$NAME)"},
      // .NOT. takes the one operand after it.
      {".NOT. A = B", "((.NOT.A)=B)"},
      {".NOT. (A = B)", "(.NOT.(A=B))"},
      {".NOT..NOT. .T.", "(.NOT.(.NOT..T.))"},
      // Case of words, names and functions does not matter.
      {"a .and. b .Or. .t.", "((A.AND.B).OR..T.)"},
      {".TRUE. = .false.", "(.T.=.F.)"},
      {".f.", ".F."},
      {"upper(name)", "UPPER(NAME)"},
      {"x_1", "X_1"},
      // Numerals are kept as written; "5-3" is one numeral.
      {"5-3", "5-3"},
      {"5 - 3", "(5-3)"},
      {"-5", "-5"},
      {"+5.25", "+5.25"},
      {"0.5", "0.5"},
      {"1.2.3", "1.2.3"},
      // Quotes: the other kind may stand inside; nothing is escaped.
      {"'say \"hi\"'", "'say \"hi\"'"},
      {"\"it's\"", "'it's'"},
      {"''", "''"},
      // Functions and their arguments.
      {"DATE()", "DATE()"},
      {"STR(A,)", "STR(A)"},
      {"STR (A, 8, 2)", "STR(A,8,2)"},
      {"IIF(A > 1, 'X', 'Y')", "IIF((A>1),'X','Y')"},
      {"SUBSTR(NAME, 2, 3) + UPPER('x')", "(SUBSTR(NAME,2,3)+UPPER('x'))"},
      {"DTOS(DATE())", "DTOS(DATE())"},
      // Field names: at most ten characters.
      {"ABCDEFGHIJ", "ABCDEFGHIJ"},
      {"T->B", "B"},  // a qualified name of the expression's own table is a plain field
      // A top-level ")" or "," ends the expression.
      {"A) + B", "A"},
      {"A, B", "A"},
      // Bytes 1 to 32 are blanks.
      {"\x01"
       "A\t+\nB\x1f",
       "(A+B)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Tree(c.text), c.tree) << "'" << c.text << "'";
}

TEST_F(CompileTest, FailuresAnswerTheirCodes) {
  struct Case {
    std::string text;
    int16_t error;
  };
  const Case cases[] = {
      {"NOSUCH->NAME", kTableNotOpen},
      {"T->NOSUCH", kUnrecognisedOperand},
      {"STR(A", kBadArgumentEnd},
      {"STR(A B)", kUnknownOperator},
      {"UPPER(NAME;", kUnknownOperator},
      {"STR(", kMissingParenthesis},
      {"STR(A,", kMissingParenthesis},
      {"(A", kMissingParenthesis},
      {"(A, B)", kMissingParenthesis},
      {"FOO(A)", kUnknownFunction},
      {"DATES()", kUnknownFunction},
      {"-A", kUnknownOperator},
      {"A B", kUnknownOperator},
      {"A .XOR. B", kUnknownOperator},
      {"A .NOT. B", kUnknownOperator},  // .NOT. between two operands
      {"A ! B", kUnknownOperator},
      {".5", kUnrecognisedOperand},
      {"", kUnrecognisedOperand},
      {"   ", kUnrecognisedOperand},
      {"A +", kUnrecognisedOperand},
      {"STR( )", kUnrecognisedOperand},
      {"()", kUnrecognisedOperand},
      {"NOSUCH", kUnrecognisedOperand},
      {"ABCDEFGHIJK", kUnrecognisedOperand},  // eleven characters, though a field begins so
      {".NOT.", kUnrecognisedOperand},
      {"'abc", kUnterminatedQuote},
      {"\"abc'", kUnterminatedQuote},
      {"A + 'x", kUnterminatedQuote},
      {"A" + std::string(254, ' '), kExpressionTooLarge},
  };
  for (const Case& c : cases) {
    Compiled result = Compile(c.text);
    EXPECT_EQ(result.length, -1) << "'" << c.text << "'";
    EXPECT_EQ(result.error, c.error) << "'" << c.text << "'";
  }
}

TEST_F(CompileTest, TheTextLimitIs254Characters) {
  std::string text = "A" + std::string(253, ' ');
  Compiled c = Compile(text);
  ASSERT_EQ(c.length, 1 + 2 + 255 + 5);
  EXPECT_EQ(static_cast<unsigned char>(c.bytes[2]), 255);
  EXPECT_EQ(c.bytes.substr(3, 255), text + '\0');
  EXPECT_EQ(Compile(text + " ").error, kExpressionTooLarge);
}

TEST_F(CompileTest, TheOperatorStackHolds64Entries) {
  auto nested = [](int depth) {
    return std::string(static_cast<size_t>(depth), '(') + "A" +
           std::string(static_cast<size_t>(depth), ')');
  };
  EXPECT_EQ(Tree(nested(64)), "A");
  EXPECT_EQ(Compile(nested(65)).error, kExpressionTooLarge);
  // An operator inside 64 parentheses is a 65th entry.
  EXPECT_EQ(Compile(std::string(64, '(') + "A+B" + std::string(64, ')')).error,
            kExpressionTooLarge);
  EXPECT_EQ(Tree(std::string(63, '(') + "A+B" + std::string(63, ')')), "(A+B)");
}

TEST_F(CompileTest, LongAndDeepTextsFailCleanly) {
  // The code area fills before the end of the text is read.
  std::string sum = "A";
  for (int i = 0; i < 2000; ++i)
    sum += "+A";
  EXPECT_EQ(Compile(sum).error, kExpressionTooLarge);
  // Thousands of .NOT.s, parentheses or calls nest no deeper than the stack allows.
  std::string nots;
  for (int i = 0; i < 100000; ++i)
    nots += ".NOT.";
  EXPECT_EQ(Compile(nots + "(A=B)").error, kExpressionTooLarge);
  EXPECT_EQ(Compile(std::string(100000, '(') + "A").error, kExpressionTooLarge);
  std::string calls;
  for (int i = 0; i < 10000; ++i)
    calls += "UPPER(";
  EXPECT_EQ(Compile(calls + "NAME").error, kExpressionTooLarge);
  // Long constants do not fit their length byte.
  EXPECT_EQ(Compile("'" + std::string(300, 'x') + "'").error, kExpressionTooLarge);
  EXPECT_EQ(Compile(std::string(300, '7')).error, kExpressionTooLarge);
}

TEST_F(CompileTest, AnyByteEitherCompilesOrFailsWithACode) {
  // Every byte alone, after an operand and between two operands: a block, or -1 with one of
  // the compiler's codes, and the table the same afterwards.
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    for (const std::string& text : {byte, "A" + byte, "A" + byte + "B", byte + "(A" + byte}) {
      Compiled c = Compile(text);
      if (c.length < 0) {
        EXPECT_TRUE(c.error <= kTableNotOpen && c.error >= kUnterminatedQuote)
            << "byte " << b << ": " << c.error;
      }
      EXPECT_EQ(engine.currentTable, 0);
    }
  }
}

TEST_F(CompileTest, TheFieldAndConstantExampleIs18Bytes) {
  // Tables 0 and 1 before it, so that the expression belongs to table 2.
  MakeTable("T1", {{"Z", 'C', 1}}, {});
  int16_t table = MakeTable("T2", {{"A", 'C', 4}, {"B", 'N', 3}}, {});
  ASSERT_EQ(table, 2);
  Compiled c = Compile("A+'x'");
  ASSERT_EQ(c.length, 18);
  const std::string expected(
      "\x02\x02\x06"
      "A+'x'\x00\x04\x02\x01x\x51\x00\x00\x00\x00",
      18);
  EXPECT_EQ(c.bytes, expected);
}

TEST_F(CompileTest, QualifiedNamesReadTheirOwnTable) {
  int16_t other = MakeTable("OTHER", {{"CITY", 'C', 8}, {"ZIP", 'N', 5}}, {});
  SelectTable(0);  // T
  Compiled c = Compile("other->zip + A");
  ASSERT_GT(c.length, 0);
  EXPECT_EQ(c.bytes[0], 0);
  EXPECT_EQ(Decoder(c.bytes).Item(), "(T" + std::to_string(other) + "->#1+A)");
  EXPECT_EQ(engine.currentTable, 0);
  // Failures leave the current table as it was.
  EXPECT_EQ(Compile("OTHER->NOSUCH").error, kUnrecognisedOperand);
  EXPECT_EQ(engine.currentTable, 0);
  EXPECT_EQ(Compile("OTHER->ZIP + 'x").error, kUnterminatedQuote);
  EXPECT_EQ(engine.currentTable, 0);
  EXPECT_EQ(Compile("NOSUCH->ZIP").error, kTableNotOpen);
  EXPECT_EQ(engine.currentTable, 0);
}

TEST_F(CompileTest, WithoutACurrentTableNoNameIsAField) {
  CloseAllTables();
  ASSERT_EQ(engine.currentTable, -1);
  Compiled c = Compile("1 + 2");
  ASSERT_GT(c.length, 0);
  EXPECT_EQ(static_cast<unsigned char>(c.bytes[0]), 0xFF);  // table -1
  EXPECT_EQ(Compile("A").error, kUnrecognisedOperand);
  EXPECT_EQ(Compile("RECNO()").error, kSuccess);
}

TEST_F(CompileTest, AFailedAllocationStoresNothing) {
  FailNthAllocation(1);
  Compiled c = Compile("A + 1");
  FailNthAllocation(0);
  EXPECT_EQ(c.length, -1);
  EXPECT_EQ(c.error, kNoMemory);
}

}  // namespace
}  // namespace tarnwick::testing
