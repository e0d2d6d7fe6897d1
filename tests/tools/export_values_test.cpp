// What tarnwick export makes of a field's stored text, and which key expressions become
// indexes of the new table.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table_tools/export_table.h"

namespace tarnwick::tool {
namespace {

// Runs each row through ExportValueOf. The declared decimals pick the number kind: with 0, "12.00"
// becomes the integer "12" while "12.5" is refused; with 2, "+1234.50" stays a real and loses only
// its plus sign. Blank numbers and dates, and a logical "?", succeed as null, unlike malformed
// text, which fails.
TEST(ExportValuesTest, StoredTextsBecomeTypedValues) {
  const struct {
    ExportColumn column;
    std::string raw;
    bool ok;
    // Compared only when ok is true; in refused rows kind and text are mere fillers.
    ExportKind kind;
    std::string text;
  } cases[] = {
      {{"age", 'N', 3, 0}, "42", true, ExportKind::kInteger, "42"},
      {{"age", 'N', 3, 0}, " -7", true, ExportKind::kInteger, "-7"},
      {{"age", 'N', 3, 0}, "12.00", true, ExportKind::kInteger, "12"},
      {{"age", 'N', 3, 0}, "-.0", true, ExportKind::kInteger, "-0"},
      {{"age", 'N', 3, 0}, "12.5", false, ExportKind::kNull, ""},
      {{"age", 'N', 3, 0}, "", true, ExportKind::kNull, ""},
      {{"age", 'N', 3, 0}, "***", false, ExportKind::kNull, ""},
      {{"age", 'N', 3, 0}, "1-2", false, ExportKind::kNull, ""},
      {{"pay", 'N', 8, 2}, "+1234.50", true, ExportKind::kReal, "1234.50"},
      {{"pay", 'N', 8, 2}, ".5", true, ExportKind::kReal, ".5"},
      {{"pay", 'N', 8, 2}, ".", false, ExportKind::kNull, ""},
      {{"born", 'D', 8, 0}, "19830502", true, ExportKind::kDate, "1983-05-02"},
      {{"born", 'D', 8, 0}, "20000229", true, ExportKind::kDate, "2000-02-29"},
      {{"born", 'D', 8, 0}, "19000229", false, ExportKind::kNull, ""},
      {{"born", 'D', 8, 0}, "20231301", false, ExportKind::kNull, ""},
      {{"born", 'D', 8, 0}, "        ", true, ExportKind::kNull, ""},
      {{"born", 'D', 8, 0}, "2023-1-1", false, ExportKind::kNull, ""},
      {{"ok", 'L', 1, 0}, "y", true, ExportKind::kBoolean, "1"},
      {{"ok", 'L', 1, 0}, "F", true, ExportKind::kBoolean, "0"},
      {{"ok", 'L', 1, 0}, "?", true, ExportKind::kNull, ""},
      {{"ok", 'L', 1, 0}, "X", false, ExportKind::kNull, ""},
      {{"name", 'C', 10, 0}, "", true, ExportKind::kText, ""},
      {{"note", 'M', 10, 0}, "a\r\nb", true, ExportKind::kText, "a\r\nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.column.type) + " '" + c.raw + "'");
    ExportValue value;
    std::string error;
    // A wrong result ends the whole test here, so later rows are not tried.
    ASSERT_EQ(ExportValueOf(c.column, c.raw, &value, &error), c.ok) << error;
    if (!c.ok) {
      // A refusal has to quote the stored text unchanged, as in '12.5'.
      EXPECT_NE(error.find("'" + c.raw + "'"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(value.kind, c.kind);
    EXPECT_EQ(value.text, c.text);
  }
}

// A key yields its columns in the key's own order but in the spelling of the column list: "  city
// + Name " gives city, then name. One unusable part empties the whole result, so "NAME+" does not
// fall back to name alone.
TEST(ExportValuesTest, KeysOfFieldsAndSumsOfFieldsOnly) {
  const std::vector<ExportColumn> columns = {
      {"name", 'C', 10, 0}, {"city", 'C', 10, 0}, {"age", 'N', 3, 0}, {"note", 'M', 10, 0}};
  using Names = std::vector<std::string>;
  const struct {
    std::string key;
    // Empty means the key cannot be expressed as plain columns.
    Names expected;
  } cases[] = {
      {"NAME", {"name"}}, {"  city + Name ", {"city", "name"}},
      {"AGE", {"age"}},   {"UPPER(NAME)", {}},
      {"NAME+", {}},      {"NAME - CITY", {}},
      {"NOTE", {}},  // a memo is no key
      {"ZIP", {}},        {"", {}},
  };
  for (const auto& [key, expected] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(KeyColumns(key, columns), expected);
  }
}

TEST(ExportValuesTest, IdentifiersAreQuoted) {
  EXPECT_EQ(QuoteIdentifier("people"), "\"people\"");
  // The inner quote is doubled, so it does not close the identifier and the SQL after it remains
  // part of the name.
  EXPECT_EQ(QuoteIdentifier("a\"; DROP TABLE t; --"), "\"a\"\"; DROP TABLE t; --\"");
}

}  // namespace
}  // namespace tarnwick::tool
