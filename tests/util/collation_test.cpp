#include "util/collation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/collation_globals.h"
#include "host/host_globals.h"
#include "host/script_entry.h"
#include "test_support.h"

namespace tarnwick {
namespace {

using testing::EngineHost;

// CompareText over buffers of exactly n bytes each, so that a read past n is caught.
int16_t CompareExact(const std::string& a, const std::string& b, int32_t n) {
  std::unique_ptr<char[]> bufferA(new char[n > 0 ? n : 1]);
  std::unique_ptr<char[]> bufferB(new char[n > 0 ? n : 1]);
  a.copy(bufferA.get(), static_cast<size_t>(n));
  b.copy(bufferB.get(), static_cast<size_t>(n));
  return CompareText(bufferA.get(), bufferB.get(), n);
}

std::string Upper(std::string text) {
  UpperText(text.data());
  return text.c_str();
}

std::string Lower(std::string text) {
  LowerText(text.data());
  return text.c_str();
}

std::string Translate(std::string text, const std::string& table) {
  TranslateText(text.data(), table.data(), static_cast<int32_t>(table.size()));
  return text.c_str();
}

// Byte order and the built-in case rules are checked both with no host at all and through a
// host whose collation globals are unset.
void CheckDefaultRules() {
  struct Case {
    std::string a, b;
    int32_t n;
    int16_t expected;
  };
  const Case cases[] = {
      {"abc", "ABD", 3, 1},  // byte order: lower case after upper case
      {"ABD", "abc", 3, -1},
      {"\xC8", "\x64", 1, 1},  // 200 after 100: bytes compare unsigned
      {"\x64", "\xC8", 1, -1},
      {"abc", "abd", 2, 0},  // only n positions count
      {"abc", "xyz", 0, 0},
      {std::string("a\0b", 3), std::string("a\0c", 3), 3, -1},  // no stop at a NUL
      {"same", "same", 4, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareExact(c.a, c.b, c.n), c.expected) << c.a << " / " << c.b << " n=" << c.n;
  }
  EXPECT_EQ(CompareText("a", "b", -3), 0);
  EXPECT_EQ(Upper("ab1-z"), "AB1-Z");
  EXPECT_EQ(Upper("\xE9t\xE9 {`}"), "\xE9T\xE9 {`}");  // bytes from 128 up stay
  EXPECT_EQ(Lower("AB1-Z@[\xC9"), "ab1-z@[\xC9");
  EXPECT_EQ(Upper(""), "");
}

TEST(DefaultCollation, WithoutAHost) {
  ScriptInstance* previous = CurrentScriptObject();
  SetCurrentScriptObject(nullptr);
  CheckDefaultRules();
  SetCurrentScriptObject(previous);
}

class WorldTables : public ::testing::Test {
 protected:
  void SetUp() override { host_.Enter(); }
  void Set(const std::string& name, const std::string& text) { host_.SetGlobal(name, text); }
  void SetInteger(const std::string& name, int32_t number) {
    host_.host().SetGlobal(name, Value::Integer(number));
  }
  EngineHost host_{false};
};

TEST_F(WorldTables, UnsetOrEmptySelectorsKeepTheDefaults) {
  CheckDefaultRules();
  // Tables alone change nothing while their selectors are empty.
  Set("gDBSortOrder", std::string(768, '\x01'));
  Set("gDBWorldUpper", std::string(256, 'Q'));
  Set("gDBWorldLower", std::string(256, 'Q'));
  Set("gDBWorldSort", "");
  Set("gDBWorldCase", "");
  CheckDefaultRules();
}

// A sort table of 256 entries in which every character sorts by itself and weighs its own
// code (code 0 and code 255 weigh 1: a factor byte of 255 counts as 1 and NUL cannot appear in
// the table's text).
std::string CodeOrderTable() {
  std::string table;
  for (int c = 0; c < 256; ++c) {
    table += '\xFF';
    table += static_cast<char>(c == 0 ? 255 : c);
    table += '\xFF';
  }
  return table;
}

void SetWeight(std::string* table, unsigned char c, unsigned char factor1, unsigned char factor2) {
  (*table)[3 * c + 1] = static_cast<char>(factor1);
  (*table)[3 * c + 2] = static_cast<char>(factor2);
}

// Upper and lower case letters weigh the same.
std::string CaseBlindTable() {
  std::string table = CodeOrderTable();
  for (int c = 'a'; c <= 'z'; ++c)
    SetWeight(&table, static_cast<unsigned char>(c), c - 32, 255);
  return table;
}

TEST_F(WorldTables, AnySelectorValueSwitchesTheSortTableOn) {
  Set("gDBSortOrder", CaseBlindTable());
  // "b" and "B" weigh the same, so "ab" comes before "AB" and "AB" before "ab": byte order
  // would instead put "AB" first both times.
  auto worldOn = [] {
    return CompareText("ab", "AB", 2) == -1 && CompareText("AB", "ab", 2) == -1;
  };
  SetInteger("gDBWorldSort", 0);
  EXPECT_TRUE(worldOn());
  Set("gDBWorldSort", "0");
  EXPECT_TRUE(worldOn());
  Set("gDBWorldSort", "yes");
  EXPECT_TRUE(worldOn());
  // A change of the global takes effect at the next call.
  Set("gDBWorldSort", "");
  EXPECT_FALSE(worldOn());
  EXPECT_EQ(CompareText("ab", "AB", 2), 1);
}

TEST_F(WorldTables, CompareByWeight) {
  std::string table = CaseBlindTable();
  SetWeight(&table, '1', 90, 255);   // "1" after "2"
  SetWeight(&table, 'Z', 200, 200);  // 40,000 wraps to a negative weight
  SetWeight(&table, '#', 'M', 255);  // "#" weighs as much as "M"
  SetWeight(&table, '%', 10, 10);    // 10 x 10 = 100
  Set("gDBWorldSort", "1");
  Set("gDBSortOrder", table);
  struct Case {
    std::string a, b;
    int32_t n;
    int16_t expected;
  };
  // clang-format off
  const Case cases[] = {
      {"a", "A", 1, -1},  // equal weights: the first text sorts first either way
      {"A", "a", 1, -1},
      {"a", "b", 1, -1},
      {"b", "A", 1, 1},
      {"B", "a", 1, 1},
      {"1", "2", 1, 1},
      {"2", "1", 1, -1},
      {"Z", "\x01", 1, -1},  // the wrapped weight sorts before every positive one
      {"\x01", "Z", 1, 1},
      {"#", "n", 1, -1},  // "n" weighs as "N"
      {"n", "#", 1, 1},
      {"#", "m", 1, -1},
      {"m", "#", 1, -1},
      {"%", "~", 1, -1},
      {"~", "%", 1, 1},
      {"%", "c", 1, 1},
      {"abcX", "abcY", 3, 0},
      {"abcX", "abcY", 4, -1},
      {"xyz", "abc", 0, 0},
      {"\xC8", "\x64", 1, 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(CompareExact(c.a, c.b, c.n), c.expected) << c.a << " / " << c.b << " n=" << c.n;
  }
}

TEST_F(WorldTables, TwoCharacterUnits) {
  std::string table = CodeOrderTable();
  // "C" begins a unit whose weight entry lies 256 bytes on, and weighs 100 ("d").
  table[3 * 'C'] = '\x01';
  table[3 * 'C' + 256 + 1] = 10;
  table[3 * 'C' + 256 + 2] = 10;
  // "E" points to an entry beyond the table: it weighs its own code (69), not the factors of
  // its own entry.
  table[3 * 'E'] = '\x7F';
  SetWeight(&table, 'E', 200, 255);
  Set("gDBWorldSort", "on");
  Set("gDBSortOrder", table);
  struct Case {
    std::string a, b;
    int32_t n;
    int16_t expected;
  };
  const Case cases[] = {
      {"C", "d", 1, -1},  // the unit's weight equals "d": the first text sorts first
      {"d", "C", 1, -1},
      {"C", "e", 1, -1},
      {"C", "c", 1, 1},
      // The same unit start: the characters after it decide, each by its weight.
      {"CH", "CA", 2, 1},
      {"CA", "CH", 2, -1},
      {"CH", "CH", 2, 0},
      {"CHx", "CHy", 3, -1},
      // A unit takes two of the n positions, and nothing past n is read.
      {"CH", "CA", 1, 0},
      {"xC", "xC", 2, 0},
      {"E", "F", 1, -1},
      {"F", "E", 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareExact(c.a, c.b, c.n), c.expected) << c.a << " / " << c.b << " n=" << c.n;
  }
}

TEST_F(WorldTables, ShortSortTablesNeverReadPastTheirEnd) {
  Set("gDBWorldSort", "1");
  // Entries for codes 0 to 65 ("A") only; "A" weighs 1,000.
  std::string table = CodeOrderTable().substr(0, 3 * 66);
  SetWeight(&table, 'A', 100, 10);
  Set("gDBSortOrder", table);
  EXPECT_EQ(CompareText("A", "B", 1), 1);  // "B" has no entry: it weighs 66
  EXPECT_EQ(CompareText("B", "A", 1), -1);
  EXPECT_EQ(CompareText("b", "B", 1), 1);
  // A half entry counts as none.
  Set("gDBSortOrder", table.substr(0, 3 * 65 + 2));
  EXPECT_EQ(CompareText("A", "B", 1), -1);
  // No table at all: every character weighs its code.
  Set("gDBSortOrder", "");
  EXPECT_EQ(CompareText("b", "a", 1), 1);
  EXPECT_EQ(CompareText("a", "b", 1), -1);
  EXPECT_EQ(CompareText("a", "a", 1), 0);
}

// A case table as a text: offset 0 is never used, but must not be NUL, which would end the text.
std::string IdentityCaseTable() {
  std::string table(256, '\0');
  for (int c = 0; c < 256; ++c)
    table[c] = static_cast<char>(c == 0 ? 1 : c);
  return table;
}

TEST_F(WorldTables, WorldCaseTables) {
  std::string upper = IdentityCaseTable();
  std::string lower = IdentityCaseTable();
  for (int c = 'a'; c <= 'z'; ++c) {
    upper[c] = static_cast<char>(c - 32);
    lower[c - 32] = static_cast<char>(c);
  }
  upper[0xE9] = '\xC9';  // e acute -> E acute
  lower[0xC9] = '\xE9';
  Set("gDBWorldUpper", upper);
  Set("gDBWorldLower", lower);
  Set("gDBWorldCase", "0");
  EXPECT_EQ(Upper("caf\xE9 1-z"), "CAF\xC9 1-Z");
  EXPECT_EQ(Lower("CAF\xC9 1-Z"), "caf\xE9 1-z");
  SetInteger("gDBWorldCase", 0);
  EXPECT_EQ(Upper("\xE9"), "\xC9");
  // Switched off again: only a to z change.
  Set("gDBWorldCase", "");
  EXPECT_EQ(Upper("caf\xE9"), "CAF\xE9");
}

TEST_F(WorldTables, ShortCaseTablesMapOnlyWhatTheyHold) {
  Set("gDBWorldCase", "1");
  // 100 bytes: "A" to "Z" become lower case; "z" (122) and bytes from 128 are beyond the table.
  std::string lower = IdentityCaseTable().substr(0, 100);
  for (int c = 'A'; c <= 'Z'; ++c)
    lower[c] = static_cast<char>(c + 32);
  Set("gDBWorldLower", lower);
  EXPECT_EQ(Lower("ABC z\xC9"), "abc z\xC9");
  // An empty table maps nothing.
  Set("gDBWorldUpper", "");
  EXPECT_EQ(Upper("abc\xE9"), "abc\xE9");
}

TEST_F(WorldTables, TranslateIgnoresTheSelectors) {
  Set("gDBWorldCase", "1");
  Set("gDBWorldUpper", std::string(256, 'Q'));
  std::string identity = IdentityCaseTable();
  EXPECT_EQ(Translate("Hello, w\xF6rld!", identity), "Hello, w\xF6rld!");
  std::string swap = identity;
  swap['a'] = 'b';
  swap['b'] = 'a';
  swap[0xF6] = 'o';
  EXPECT_EQ(Translate("abba \xF6", swap), "baab o");
  // A table shorter than a character's code leaves that character as it is.
  EXPECT_EQ(Translate("abc~", swap.substr(0, 'c')), "bac~");
  EXPECT_EQ(Translate("abc", ""), "abc");
}

// Within a command the globals are read once; an engine write to any global makes the next use
// read them again, and outside a command every use reads them afresh.
TEST_F(WorldTables, ACommandReadsTheGlobalsOnce) {
  Set("gDBSortOrder", CaseBlindTable());
  Set("gDBWorldSort", "");
  HoldCollation(HostCollationSource());
  EXPECT_EQ(CompareText("ab", "AB", 2), 1);  // byte order, and the selector is kept
  // Only a script could change a global here, and none runs during a command; the change is
  // made from outside to show that the command keeps what it read.
  Set("gDBWorldSort", "1");
  EXPECT_EQ(CompareText("ab", "AB", 2), 1);
  // The engine's own write to a global is seen at once.
  WriteHostGlobal("gDBWorldSort", "1");
  EXPECT_EQ(CompareText("ab", "AB", 2), -1);
  // The next command starts afresh.
  Set("gDBWorldSort", "");
  HoldCollation(HostCollationSource());
  EXPECT_EQ(CompareText("ab", "AB", 2), 1);
  ReleaseCollation();
  Set("gDBWorldSort", "1");
  EXPECT_EQ(CompareText("ab", "AB", 2), -1);

  // The same for the case tables.
  std::string upper = IdentityCaseTable();
  upper['a'] = 'Z';
  Set("gDBWorldUpper", upper);
  Set("gDBWorldCase", "1");
  HoldCollation(HostCollationSource());
  EXPECT_EQ(Upper("ab"), "Zb");
  Set("gDBWorldUpper", IdentityCaseTable());
  EXPECT_EQ(Upper("ab"), "Zb");
  WriteHostGlobal("gMine", "x");
  EXPECT_EQ(Upper("ab"), "ab");
  ReleaseCollation();
}

}  // namespace
}  // namespace tarnwick
