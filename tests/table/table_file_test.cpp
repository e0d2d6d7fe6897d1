// The table file format as the engine writes and reads it, and the checks at open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/field_access.h"
#include "table/record_storage.h"
#include "table/table_lifecycle.h"
#include "table_fixture.h"

namespace tarnwick {
namespace {

using testing::Definition;
using testing::FieldSpec;
using testing::TableBytes;
using testing::TableTest;

// Reads a little-endian number by starting at its highest byte. The cast to uint8_t keeps bytes
// above 0x7F from turning negative where char is signed. The bytes 61 00 with width 2 give 0 * 256
// + 97 = 97. A width above 4 would overflow the result, and at + width must stay within the
// string.
uint32_t Le(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value * 256 + static_cast<uint8_t>(bytes[at + i]);
  return value;
}

using TableFileTest = TableTest;

// The sizes follow from the two fields: the header is 32 + 2 * 32 + 1 = 97 bytes, the closing 0x1A
// makes the file 98, and a record is the flag byte plus 10 plus 8, or 19.
TEST_F(TableFileTest, NewTableBytes) {
  FieldDescriptor defs[] = {Definition("name", 'C', 10), Definition("amount", 'N', 8, 2)};
  ASSERT_EQ(CreateTable("people", 2, defs, 0), 0);
  std::string bytes = Content("PEOPLE.DBF");
  ASSERT_EQ(bytes.size(), 98u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x03);
  EXPECT_EQ(Le(bytes, 4, 4), 0u);
  EXPECT_EQ(Le(bytes, 8, 2), 97u);
  EXPECT_EQ(Le(bytes, 10, 2), 19u);
  EXPECT_EQ(bytes.substr(12, 20), std::string(20, '\0'));
  // The explicit length is needed because a string built from the literal alone would end at the
  // first zero byte and leave the padding unchecked.
  EXPECT_EQ(bytes.substr(32, 11), std::string("NAME\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(bytes[43], 'C');
  EXPECT_EQ(bytes[48], 10);
  EXPECT_EQ(bytes.substr(64, 11), std::string("AMOUNT\0\0\0\0\0", 11));
  EXPECT_EQ(bytes[75], 'N');
  EXPECT_EQ(bytes[80], 8);
  EXPECT_EQ(bytes[81], 2);
  EXPECT_EQ(bytes[96], '\x0D');
  EXPECT_EQ(bytes[97], '\x1A');
  // The date is today's: a year after 2000 and a real month and day.
  EXPECT_GE(static_cast<uint8_t>(bytes[1]), 100);
  EXPECT_GE(bytes[2], 1);
  EXPECT_LE(bytes[2], 12);
  EXPECT_GE(bytes[3], 1);
  EXPECT_LE(bytes[3], 31);
  // The new table is open and current, with no record yet.
  EXPECT_EQ(engine.currentTable, 0);
  EXPECT_EQ(RecordCount(), 0);
  EXPECT_EQ(CurrentRecordNumber(), 0);
}

TEST_F(TableFileTest, MemoTableHasVersion83AndAMemoFile) {
  FieldDescriptor defs[] = {Definition("name", 'C', 10), Definition("notes", 'M', 3)};
  ASSERT_GE(CreateTable("notes", 2, defs, 0), 0);
  std::string bytes = Content("NOTES.DBF");
  // This is 0x03 with the top bit set, so without the cast a signed char would compare as a
  // negative number.
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x83);
  EXPECT_EQ(bytes[80], 10);  // memo fields are 10 wide whatever was asked
  std::string memo = Content("NOTES.DBT");
  ASSERT_EQ(memo.size(), 512u);
  // The number 1, low byte first: the header fills block 0 of 512 bytes, so the first memo goes to
  // block 1.
  EXPECT_EQ(memo.substr(0, 4), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(memo.substr(4), std::string(508, '\0'));
}

// Names are upper-cased, cut at the first character that is not a letter, digit or underscore, and
// held to 10 characters. An unknown type becomes C. D and L have fixed widths, while C is held to
// 1 to 254 and N to at most 19. Decimals of an N field stay at least two below its length, so 5,5
// becomes 5,3 and 2,1 becomes 2,0; a C field drops them.
TEST_F(TableFileTest, DefinitionsAreCleanedUp) {
  const struct {
    FieldDescriptor definition;
    const char* name;
    char type;
    int length;
    int decimals;
  } cases[] = {
      {Definition("cust-no", 'C', 5), "CUST", 'C', 5, 0},
      {Definition("Amount", 'n', 6, 2), "AMOUNT", 'N', 6, 2},
      {Definition("x", 'X', 4), "X", 'C', 4, 0},
      {Definition("born", 'D', 3), "BORN", 'D', 8, 0},
      {Definition("ok", 'l', 9), "OK", 'L', 1, 0},
      {Definition("big", 'N', 25, 3), "BIG", 'N', 19, 3},
      {Definition("five", 'N', 5, 5), "FIVE", 'N', 5, 3},
      {Definition("two", 'N', 2, 1), "TWO", 'N', 2, 0},
      {Definition("zero", 'C', 0), "ZERO", 'C', 1, 0},
      {Definition("wide", 'C', 255), "WIDE", 'C', 254, 0},
      {Definition("a_very_long_name", 'C', 3), "A_VERY_LON", 'C', 3, 0},
      {Definition("9lives", 'C', 2, 7), "9LIVES", 'C', 2, 0},
  };
  int i = 0;
  for (const auto& c : cases) {
    // A fresh name for each case keeps one case from replacing the file of another.
    std::string name = "t" + std::to_string(i++);
    FieldDescriptor defs[] = {c.definition};
    ASSERT_GE(CreateTable(name.c_str(), 1, defs, 0), 0) << c.name;
    const FieldDescriptor* field = FieldInfo(0);
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->name, c.name);
    EXPECT_EQ(field->type, c.type) << c.name;
    EXPECT_EQ(field->length, c.length) << c.name;
    EXPECT_EQ(field->decimals, c.decimals) << c.name;
    EXPECT_EQ(CloseTable(), 0);
  }
}

TEST_F(TableFileTest, CreateLimitsAndReplacing) {
  std::vector<FieldDescriptor> many(1023, Definition("f", 'C', 1));
  // The header for 1,023 fields would take 32 * 1,024 + 1 = 32,769 bytes, just past the largest
  // signed 16-bit number.
  EXPECT_EQ(CreateTable("wide", 1023, many.data(), 0), -1);
  EXPECT_EQ(engine.lastError, kCannotCreate);
  EXPECT_TRUE(Content("WIDE.DBF").empty());
  // 200 fields of 200 bytes: a record no header can describe.
  std::vector<FieldDescriptor> long200(200, Definition("f", 'C', 200));
  // The record would be 1 + 200 * 200 = 40,001 bytes, over the limit of 32,767.
  EXPECT_EQ(CreateTable("long", 200, long200.data(), 0), -1);
  EXPECT_EQ(engine.lastError, kRecordTooLong);

  FieldDescriptor defs[] = {Definition("a", 'C', 3)};
  ASSERT_EQ(CreateTable("orders", 1, defs, 0), 0);
  // With the no-replace flag an open table is left alone; without it, it is replaced.
  engine.lastError = kSuccess;
  // The name differs in case and extension from the one used to create the table, yet must be
  // recognised as the same open table.
  EXPECT_EQ(CreateTable("ORDERS.DBF", 1, defs, 1), -1);
  EXPECT_EQ(engine.lastError, kCannotCreate);
  EXPECT_EQ(FindOpenTable("orders"), 0);
  // The append shows that the refused create left the table usable, and gives it a record whose
  // disappearance proves the replacement below.
  ASSERT_EQ(WriteRecord(0), 0);
  EXPECT_EQ(RecordCount(), 1);
  ASSERT_EQ(CreateTable("Orders", 1, defs, 0), 0);
  EXPECT_EQ(RecordCount(), 0);
  // A closed file is not replaced under the no-replace flag either.
  ASSERT_EQ(CloseTable(), 0);
  // The refusal above used the same code, so the reset makes sure that the code checked here comes
  // from this call.
  engine.lastError = kSuccess;
  EXPECT_EQ(CreateTable("orders", 1, defs, 1), -1);
  EXPECT_EQ(engine.lastError, kCannotCreate);
}

// The whole path is upper-cased, and the extension is added unless the name already ends in it,
// whatever its case. Another extension, a bare final dot or a dot in a directory name does not
// count as having one.
TEST_F(TableFileTest, NamesComposeToOneIdentity) {
  const struct {
    const char* name;
    const char* composed;
  } cases[] = {{"orders", "ORDERS.DBF"},
               {"ORDERS.DBF", "ORDERS.DBF"},
               {"Orders.dbf", "ORDERS.DBF"},
               {"ORDERS.DAT", "ORDERS.DAT.DBF"},
               {"orders.", "ORDERS..DBF"},
               {"my.dir/orders", "MY.DIR/ORDERS.DBF"},
               {"dir/Orders.DbF", "DIR/ORDERS.DBF"}};
  for (const auto& c : cases) {
    char composed[256];
    AddDefaultExtension(composed, c.name, ".DBF");
    EXPECT_STREQ(composed, c.composed) << c.name;
  }
  char composed[256];
  // An extension passed without its dot gets one.
  AddDefaultExtension(composed, "people", "NDX");
  EXPECT_STREQ(composed, "PEOPLE.NDX");
  AddDefaultExtension(composed, "people.ndx", "NDX");
  EXPECT_STREQ(composed, "PEOPLE.NDX");
  std::string longName(300, 'a');
  // The result is cut to 255 characters plus the terminator, so a name this long loses its
  // extension altogether.
  AddDefaultExtension(composed, longName.c_str(), ".DBF");
  EXPECT_EQ(std::string(composed), std::string(255, 'A'));
}

TEST_F(TableFileTest, OpenReadsForeignTable) {
  Write("foreign.dbf",
        TableBytes({{"NAME", 'C', 5}, {"QTY", 'N', 4, 1}}, {" ALICE 1.5", "*BOB    -2"}));
  ASSERT_EQ(OpenTable("FOREIGN", 0), 0);
  EXPECT_EQ(RecordCount(), 2);
  EXPECT_EQ(FieldCount(), 2);
  // Offsets count from the flag byte: 1 + 5 = 6.
  EXPECT_EQ(FieldInfo(1)->offset, 6);
  EXPECT_EQ(FieldInfo(1)->decimals, 1);
  ASSERT_EQ(ReadRecord(2), 0);
  EXPECT_EQ(testing::FieldString(0), "BOB  ");
  // The text comes back as stored, with its padding and without the decimal place that the field
  // declares.
  EXPECT_EQ(testing::FieldString(1), "  -2");
  EXPECT_EQ(IsDeleted(), 1);
}

TEST_F(TableFileTest, DamagedFilesAreRefusedWithTheirCode) {
  const std::string good = TableBytes({{"NAME", 'C', 5}, {"QTY", 'N', 4}}, {" ALICE   1"});
  // Overwrites bytes in place, so the file keeps its size and differs from the good one only in
  // the spot under test. Values holding a zero byte must be passed with an explicit length, or
  // they would be cut short.
  auto with = [&](size_t at, std::string bytes) {
    std::string changed = good;
    changed.replace(at, bytes.size(), bytes);
    return changed;
  };
  std::string noEnd = good;
  // The header is 32 * 3 + 1 = 97 bytes long, so its closing 0x0D sits at 96.
  noEnd[96] = ' ';
  std::string extraDescriptorPastHeader = with(8, std::string("\x41\x00", 2));  // length 65
  const struct {
    const char* what;
    std::string bytes;
    int16_t error;
  } cases[] = {
      {"empty file", "", kNotATable},
      {"shorter than 12 bytes", good.substr(0, 11), kNotATable},
      {"shorter than its header", good.substr(0, 80), kNotATable},
      {"version 4", with(0, "\x04"), kNotATable},
      {"header length 32768", with(8, std::string("\x00\x80", 2)), kNotATable},
      {"header length 65535", with(8, std::string("\xFF\xFF", 2)), kNotATable},
      {"header length 0", with(8, std::string("\x00\x00", 2)), kNotATable},
      {"header length 64", with(8, std::string("\x40\x00", 2)), kNotATable},
      {"no 0x0D before the header length", noEnd, kNotATable},
      {"descriptors past the header length", extraDescriptorPastHeader, kNotATable},
      {"field length 0", with(48, std::string("\x00", 1)), kNotATable},
      {"record length that does not add up", with(10, std::string("\x0B\x00", 2)), kNotATable},
      {"no fields", TableBytes({}, {}), kNotATable},
  };
  for (const auto& c : cases) {
    Write("bad.dbf", c.bytes);
    engine.lastError = kSuccess;
    EXPECT_EQ(OpenTable("bad", 0), -1) << c.what;
    EXPECT_EQ(engine.lastError, c.error) << c.what;
    // A refused table must not stay linked in the chain of open tables.
    EXPECT_EQ(engine.tableChainAnchor, -1) << c.what;
    // These are read-write opens, which may repair a file's size, so the refusal has to come
    // before anything is written.
    EXPECT_EQ(Content("bad.dbf"), c.bytes) << c.what;
  }
  engine.lastError = kSuccess;
  EXPECT_EQ(OpenTable("missing", 0), -1);
  EXPECT_EQ(engine.lastError, kCannotOpen);
  engine.lastError = kSuccess;
  EXPECT_EQ(OpenTable(std::string(300, 'a').c_str(), 0), -1);
  EXPECT_EQ(engine.lastError, kCannotOpen);
}

TEST_F(TableFileTest, FieldLengthsPastTheRecordLimit) {
  // 130 fields of 254 bytes add up past 32,767.
  std::vector<FieldSpec> fields(130, FieldSpec{"F", 'C', 254});
  // The record length is 1 + 130 * 254 = 33,021, and the header states it correctly, so only the
  // limit can cause the refusal.
  std::string bytes = TableBytes(fields, {});
  Write("huge.dbf", bytes);
  EXPECT_EQ(OpenTable("huge", 1), -1);
  EXPECT_EQ(engine.lastError, kRecordTooLong);
  // 70 fields of 254 bytes fit a record but not the two record copies of an open table.
  std::vector<FieldSpec> fewer(70, FieldSpec{"F", 'C', 254});
  // One record is 1 + 70 * 254 = 17,781 bytes, and two copies take 35,562.
  Write("long.dbf", TableBytes(fewer, {}));
  engine.lastError = kSuccess;
  EXPECT_EQ(OpenTable("long", 1), -1);
  EXPECT_EQ(engine.lastError, kNoMemory);
}

TEST_F(TableFileTest, ForeignHeaderLongerThanItsDescriptors) {
  // Some programs leave room after the 0x0D; records start at the header length all the same.
  std::string bytes = TableBytes({{"NAME", 'C', 3}}, {});
  bytes.pop_back();  // the 0x1A
  bytes += std::string(10, '\0');
  // The low byte is enough, since 75 fits in it and the high byte is already zero.
  bytes[8] = static_cast<char>(65 + 10);
  // The count must be raised by hand because TableBytes was given no records, and a read-write
  // open cuts off records beyond the count.
  bytes[4] = 1;
  bytes += " ABC\x1A";
  Write("room.dbf", bytes);
  ASSERT_EQ(OpenTable("room", 0), 0);
  EXPECT_EQ(RecordCount(), 1);
  ASSERT_EQ(ReadRecord(1), 0);
  // Records taken to start right after the 0x0D would give zero bytes from the gap here instead of
  // the name.
  EXPECT_EQ(testing::FieldString(0), "ABC");
}

}  // namespace
}  // namespace tarnwick
