// Field lookup, values stored by type, and the field cipher.
#include <gtest/gtest.h>

#include <string>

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

// The file holds six fields and no records. The tests use field indexes from 0 in the order
// declared in SetUp, AMOUNT as 0 to NOTES as 5, and put values straight into the open table's
// field bytes.
class FieldAccessTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    Write("f.dbf", TableBytes({{"AMOUNT", 'N', 6, 2},
                               {"NAME", 'C', 5},
                               {"ABCDEFGHIJ", 'C', 2},
                               {"BORN", 'D', 8},
                               {"OK", 'L', 1},
                               {"NOTES", 'M', 10}},
                              {}));
    // A fatal failure here keeps the test body from running without an open table.
    ASSERT_EQ(OpenTable("f", 0), 0);
  }
  // The length must come from FieldLength, as fields lie side by side with no end byte. Call it
  // with a valid index only: a bad one gives a null pointer and length -1.
  std::string Bytes(int16_t i) { return std::string(FieldPointer(i), FieldLength(i)); }
};

TEST_F(FieldAccessTest, FindField) {
  // Case does not matter, and a blank ends the name, so "Amount X" finds AMOUNT while a leading
  // blank finds nothing. Only ten characters count: "ABCDEFGHIJK" matches the ten-letter field,
  // but a shorter prefix does not.
  const struct {
    const char* name;
    int16_t index;
  } cases[] = {{"amount", 0}, {"AMOUNT", 0},     {"amount ", 0},     {"Amount X", 0},
               {"AMOUN", -1}, {"", -1},          {" amount", -1},    {"name", 1},
               {"NAMEX", -1}, {"abcdefghij", 2}, {"ABCDEFGHIJK", 2}, {"ABCDEFGHI", -1},
               {"notes", 5},  {"\nNAME", -1}};
  for (const auto& c : cases)
    EXPECT_EQ(FindField(c.name), c.index) << '"' << c.name << '"';
}

TEST_F(FieldAccessTest, NumbersAndInfo) {
  EXPECT_EQ(FieldCount(), 6);
  // Field numbers start at 1 and indexes at 0, so with six fields only the numbers 1 to 6 have an
  // index.
  EXPECT_EQ(FieldIndexOfNumber(0), -1);
  EXPECT_EQ(FieldIndexOfNumber(1), 0);
  EXPECT_EQ(FieldIndexOfNumber(6), 5);
  EXPECT_EQ(FieldIndexOfNumber(7), -1);
  EXPECT_EQ(FieldIndexOfNumber(-1), -1);
  for (int16_t bad : {int16_t{-1}, int16_t{6}}) {
    EXPECT_EQ(FieldInfo(bad), nullptr);
    EXPECT_EQ(FieldPointer(bad), nullptr);
    EXPECT_EQ(FieldType(bad), 0);
    EXPECT_EQ(FieldLength(bad), -1);
    char text[kFieldTextSize];
    EXPECT_EQ(FieldText(bad, text), nullptr);
  }
  EXPECT_EQ(FieldInfo(0)->decimals, 2);
  // Byte 0 of a record comes before the first field, so AMOUNT takes bytes 1 to 6 and NAME starts
  // at 7.
  EXPECT_EQ(FieldInfo(1)->offset, 7);
}

TEST_F(FieldAccessTest, PutFieldValueByType) {
  const struct {
    int16_t field;
    const char* text;
    const char* stored;
  } cases[] = {
      {1, "ABCDEFG", "ABCDE"},
      {1, "AB", "AB   "},
      {1, "", "     "},
      {3, "20240229", "20240229"},
      {3, "202401", "        "},
      {3, "20240230", "        "},
      {3, "2024022912", "20240229"},
      {3, "        ", "        "},
      {0, "  12.5", "  12.5"},
      {0, "*12345", "*12345"},
      {0, "1234567", "123456"},
      // A short number text goes to the right end of the field.
      {0, "42", "    42"},
      {0, "", "      "},
      {5, "12", "          "},
  };
  for (const auto& c : cases) {
    // Blanking first keeps one row's bytes from passing as the result of the next, such as for the
    // memo field, where the text "12" must leave only blanks.
    std::memset(FieldPointer(c.field), ' ', FieldLength(c.field));
    PutFieldValue(c.field, c.text);
    EXPECT_EQ(Bytes(c.field), c.stored) << c.field << " '" << c.text << "'";
  }
  PutFieldValue(1, nullptr);
  EXPECT_EQ(Bytes(1), "     ");
  // Any value but 0 counts as true, negative ones included.
  for (int16_t flag : {0, 1, -1}) {
    PutLogicalValue(4, flag);
    EXPECT_EQ(Bytes(4), flag == 0 ? "F" : "T");
  }
  PutLogicalValue(1, 1);  // not a logical field: nothing
  EXPECT_EQ(Bytes(1), "     ");
}

TEST_F(FieldAccessTest, FieldText) {
  PutFieldValue(0, " -3.25");
  PutFieldValue(1, "SMITH");
  EXPECT_EQ(testing::FieldString(0), " -3.25");
  EXPECT_EQ(testing::FieldString(1), "SMITH");
  EXPECT_EQ(testing::FieldString(3), "        ");
}

// Mode 1 adds the key byte to the text byte, other modes subtract it, both taken as signed: 'A' 65
// + 'a' 97 = 162, or A2. A negative sum is stored one higher than plain wrapping gives: -128 + 1 =
// -127 becomes 130 (82), and decrypting that gives -126 - 1 = -127, stored as 129 (81).
TEST(FieldCipher, KnownBytes) {
  const struct {
    std::string text;
    std::string key;
    int16_t mode;
    std::string result;
  } cases[] = {
      {"A", "a", 1, "\xA2"},
      {"\xA2", "a", 0, "A"},
      {"abc", "k", 1, "\xCC\xCD\xCE"},
      {"abcd", "xy", 1, "\xD9\xDB\xDB\xDD"},  // the key starts again from its first byte
      {"a", "a", 0, "\xFF"},                  // a zero difference is stored as 255
      {"b", "a", 0, "\x01"},
      // Bytes of 128 and above count as negative numbers.
      {"\xE9", "a", 1, "J"},
      {"J", "a", 0, "\xE9"},
      {"\x80", "\x01", 1, "\x82"},
      {"\x82", "\x01", 0, "\x81"},  // not the byte it came from
      {"\x80", "\x80", 1, "\x01"},
      {std::string("\x01"
                   "B",
                   2),
       "\xFF", 1, std::string("\0A", 2)},         // a zero byte, and on
      {"hello", "a", 2, "\x07\x04\x0B\x0B\x0E"},  // any mode but 1 decrypts
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    text.push_back('\0');
    EXPECT_EQ(CipherText(text.data(), c.key.c_str(), c.mode), 0);
    // The comparison covers the original length, so a zero byte produced inside the text does not
    // cut it short.
    EXPECT_EQ(text.substr(0, c.text.size()), c.result) << c.text << " / " << c.key;
  }
}

// Printable characters run from 32 to 126, so every sum lies between 64 and 252. No zero byte can
// end the text early, and no sum turns negative, which is why decrypting restores it exactly.
TEST(FieldCipher, PrintableTextsComeBack) {
  const char* keys[] = {"k", "secret", "a much longer key than the text itself"};
  for (const char* key : keys) {
    std::string text = "Hello, World! 0123456789 ~{}";
    std::string original = text;
    ASSERT_EQ(CipherText(text.data(), key, 1), 0);
    EXPECT_NE(text, original);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    ASSERT_EQ(CipherText(text.data(), key, 0), 0);
    EXPECT_EQ(text, original) << key;
  }
}

TEST(FieldCipher, EmptyKeyAndText) {
  char empty[1] = {0};
  char text[] = "abc";
  EXPECT_EQ(CipherText(empty, "", 1), kEmptyKey);  // the key is checked first
  EXPECT_EQ(CipherText(text, "", 1), kEmptyKey);
  // A refused key must leave the caller's buffer as it was, since the cipher works in place.
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(CipherText(empty, "k", 1), kEmptyText);
}

}  // namespace
}  // namespace tarnwick
