// Memo files: the bytes written for new, rewritten and moved memos, reading with a size limit
// and whole, the memo file's open mode, the search, and memo files and fields that are damaged
// or written by other programs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/read_only_marks.h"
#include "storage/block.h"
#include "table/field_access.h"
#include "table/memo_file.h"
#include "table/record_storage.h"
#include "table/table_lifecycle.h"
#include "table/table_slot.h"
#include "table_fixture.h"

namespace tarnwick {
namespace {

using testing::FieldSpec;
using testing::PutLe;
using testing::TableBytes;
using testing::TableTest;

constexpr int16_t kName = 0;
constexpr int16_t kNotes = 1;

// A memo file: block 0 with nextFreeBlock (and the mark byte), then each memo's bytes from the
// start of the block given, zero bytes in between.
std::string MemoBytes(uint32_t next, const std::vector<std::pair<int, std::string>>& memos,
                      char mark = 0) {
  std::string bytes(512, '\0');
  PutLe(bytes, 0, next, 4);
  bytes[4] = mark;
  for (const auto& [block, text] : memos) {
    const size_t at = static_cast<size_t>(block) * 512;
    bytes.resize(at, '\0');
    bytes += text;
  }
  return bytes;
}

// A record of the table NAME C(6), NOTES M(10): the memo field's 10 bytes as given.
std::string Record(const std::string& name, const std::string& field) {
  std::string record = " " + name + std::string(6 - name.size(), ' ') + field;
  record.resize(17, ' ');
  return record;
}

std::string Text(size_t length, char first = 'a') {
  std::string text(length, ' ');
  for (size_t i = 0; i < length; ++i)
    text[i] = static_cast<char>(first + i % 26);
  return text;
}

class MemoFileTest : public TableTest {
 protected:
  // The table m.dbf with the memo file m.dbt, both written byte by byte.
  void Make(const std::vector<std::string>& records, const std::string& memo) {
    std::string table = TableBytes({{"NAME", 'C', 6}, {"NOTES", 'M', 10}}, records);
    table[0] = static_cast<char>(0x83);
    Write("m.dbf", table);
    Write("m.dbt", memo);
  }
  void Open(int16_t readOnly = 0) { ASSERT_EQ(OpenTable("m", readOnly), 0); }
  std::string Memo() { return Content(memoName_); }
  std::string Field(int32_t record) {
    EXPECT_EQ(ReadRecord(record), 0);
    return std::string(FieldPointer(kNotes), 10);
  }
  uint32_t NextFree() {
    const std::string memo = Memo();
    uint32_t next = 0;
    for (int i = 3; i >= 0; --i)
      next = next * 256 + static_cast<uint8_t>(memo[i]);
    return next;
  }
  // ReadWholeMemo as a string; "<n>" for a failure with last error n.
  std::string Whole(int32_t record) {
    char* text = nullptr;
    engine.lastError = 0;
    const int32_t length = ReadWholeMemo(kNotes, record, &text);
    if (length < 0) {
      EXPECT_EQ(text, nullptr);
      return "<" + std::to_string(engine.lastError) + ">";
    }
    EXPECT_EQ(std::strlen(text), static_cast<size_t>(length));
    std::string result(text, static_cast<size_t>(length));
    FreeBlock(text);
    return result;
  }
  int32_t Write(int32_t record, const std::string& text) {
    return WriteMemo(kNotes, record, text.data(), static_cast<int32_t>(text.size()));
  }
  using TableTest::Write;

  std::string memoName_ = "m.dbt";
};

TEST_F(MemoFileTest, NewTableAndFirstMemoBytes) {
  const FieldDescriptor definitions[] = {testing::Definition("NAME", 'C', 6),
                                         testing::Definition("NOTES", 'M', 99)};
  ASSERT_EQ(CreateTable("m", 2, definitions, 0), 0);
  memoName_ = "M.DBT";  // new files take upper-case names
  std::string fresh = Memo();
  ASSERT_EQ(fresh.size(), 512u);
  EXPECT_EQ(fresh.substr(0, 4), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(fresh.find_first_not_of('\0', 4), std::string::npos);

  // Record 1 does not exist: the write appends it, with nothing but the memo field set.
  const std::string text = Text(100);
  EXPECT_EQ(Write(1, text), 100);
  EXPECT_EQ(RecordCount(), 1);
  EXPECT_EQ(CurrentRecordNumber(), 1);
  const std::string memo = Memo();
  ASSERT_EQ(memo.size(), 512u + 101u);
  EXPECT_EQ(NextFree(), 2u);
  EXPECT_EQ(memo[4], '\x1A');
  EXPECT_EQ(memo.find_first_not_of('\0', 5), 512u);
  EXPECT_EQ(memo.substr(512), text + '\x1A');
  EXPECT_EQ(Field(1), "         1");
  EXPECT_EQ(std::string(WorkingRecord(CurrentTable()), 7), "       ");
  EXPECT_EQ(Whole(1), text);
}

TEST_F(MemoFileTest, EmptyTextIsStoredAsOneBlank) {
  Make({Record("A", "")}, MemoBytes(1, {}));
  Open();
  EXPECT_EQ(Write(1, ""), 1);
  EXPECT_EQ(Memo().substr(512), " \x1A");
  EXPECT_EQ(Whole(1), " ");
}

// A rewrite never writes over the old memo: the text goes to new blocks at the end, and the old
// text stays whole until the record points elsewhere (a write that dies half way, or a program
// reading the old memo meanwhile, finds it intact).
TEST_F(MemoFileTest, RewriteAlwaysGoesToNewBlocks) {
  const struct {
    size_t first, second;
    const char* field;
    uint32_t next;
  } cases[] = {
      {100, 400, "         2", 3},  {100, 511, "         2", 3},  {100, 512, "         2", 4},
      {600, 1000, "         3", 5}, {600, 100, "         3", 4},  {1024, 1024, "         4", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " -> " + std::to_string(c.second));
    Make({Record("A", "")}, MemoBytes(1, {}));
    Open();
    const std::string first = Text(c.first);
    ASSERT_EQ(Write(1, first), static_cast<int32_t>(c.first));
    const std::string second = Text(c.second, 'A');
    ASSERT_EQ(Write(1, second), static_cast<int32_t>(c.second));
    EXPECT_EQ(Field(1), c.field);
    EXPECT_EQ(NextFree(), c.next);
    EXPECT_EQ(Whole(1), second);
    const size_t at = 512u * static_cast<size_t>(std::stoi(c.field));
    EXPECT_EQ(Memo().substr(at, c.second + 1), second + '\x1A');
    EXPECT_EQ(Memo().substr(512, c.first + 1), first + '\x1A');
    ASSERT_EQ(CloseAllTables(), 0);
  }
}

TEST_F(MemoFileTest, ExactBlockTakesTwoBlocks) {
  Make({Record("A", ""), Record("B", "")}, MemoBytes(1, {}));
  Open();
  const std::string text = Text(512);
  EXPECT_EQ(Write(1, text), 512);
  EXPECT_EQ(Memo().size(), 1025u);
  EXPECT_EQ(Memo()[1024], '\x1A');
  EXPECT_EQ(NextFree(), 3u);
  EXPECT_EQ(Write(2, "next"), 4);
  EXPECT_EQ(Field(2), "         3");
  EXPECT_EQ(Whole(1), text);
}

TEST_F(MemoFileTest, NewBlocksPastTheEndExtendWithZeros) {
  // Block 0 says 4 although the file ends after block 0 (blocks given out by a write that then
  // failed): the memo goes to block 4 and the gap is zero bytes.
  Make({Record("A", "")}, MemoBytes(4, {}, '\x1A'));
  Open();
  EXPECT_EQ(Write(1, "far"), 3);
  const std::string memo = Memo();
  ASSERT_EQ(memo.size(), 4u * 512 + 4);
  EXPECT_EQ(memo.find_first_not_of('\0', 5), 4u * 512);
  EXPECT_EQ(memo.substr(2048), "far\x1A");
  EXPECT_EQ(NextFree(), 5u);
  EXPECT_EQ(Field(1), "         4");
}

TEST_F(MemoFileTest, ReadWithSizeLimit) {
  Make({Record("A", "         1"), Record("B", "")}, MemoBytes(2, {{1, "0123456789abc\x1A"}}));
  Open();
  char buffer[16];
  EXPECT_EQ(ReadMemo(kNotes, 1, buffer, 10), 9);
  EXPECT_STREQ(buffer, "012345678");
  EXPECT_EQ(ReadMemo(kNotes, 1, buffer, 16), 13);
  EXPECT_STREQ(buffer, "0123456789abc");
  EXPECT_EQ(ReadMemo(kNotes, 1, buffer, 0), -1);
  EXPECT_EQ(ReadMemo(kNotes, 2, buffer, 16), 0);
  EXPECT_STREQ(buffer, "");
  // A record that does not exist has the empty memo.
  EXPECT_EQ(ReadMemo(kNotes, 3, buffer, 16), 0);
  EXPECT_EQ(ReadMemo(kName, 1, buffer, 16), -1);
  EXPECT_EQ(engine.lastError, kNotMemoField);
  EXPECT_EQ(WriteMemo(kName, 1, "x", 1), -1);
  EXPECT_EQ(engine.lastError, kNotMemoField);
}

TEST_F(MemoFileTest, BlankFieldOpensNoMemoFile) {
  // There is no memo file at all: a blank field and the number 0 read as the empty memo.
  Write("m.dbf", TableBytes({{"NAME", 'C', 6}, {"NOTES", 'M', 10}},
                            {Record("A", ""), Record("B", "         0")}));
  Open();
  EXPECT_EQ(Whole(1), "");
  EXPECT_EQ(Whole(2), "");
  EXPECT_EQ(CurrentTable()->memoHandle, kNoFile);
  // A memo to write needs the file.
  EXPECT_EQ(Write(1, "x"), -1);
  EXPECT_EQ(engine.lastError, kCannotOpen);
}

TEST_F(MemoFileTest, LongerThanAnyBufferIsReadWhole) {
  const std::string text = Text(70000);
  Make({Record("A", "         1")}, MemoBytes(140, {{1, text + "\x1A\x1A"}}));
  Open();
  EXPECT_EQ(Whole(1), text);
  std::vector<char> buffer(32767);
  EXPECT_EQ(ReadMemo(kNotes, 1, buffer.data(), 32767), 32766);
  // One call writes at most 32,767 bytes.
  EXPECT_EQ(Write(1, Text(32768)), -1);
  EXPECT_EQ(engine.lastError, kTextTooLong);
  EXPECT_EQ(Write(1, Text(32767)), 32767);
  EXPECT_EQ(Whole(1), Text(32767));
}

TEST_F(MemoFileTest, ReadThenWriteReopensTheMemoFileForWriting) {
  Make({Record("A", "         1")}, MemoBytes(2, {{1, "old\x1A"}}));
  Open();
  EXPECT_EQ(Whole(1), "old");
  EXPECT_EQ(IsFileReadOnly(CurrentTable()->memoHandle), '1');
  EXPECT_EQ(Write(1, "new"), 3);
  EXPECT_EQ(IsFileReadOnly(CurrentTable()->memoHandle), '0');
  EXPECT_EQ(Whole(1), "new");
  EXPECT_EQ(Memo().substr(512, 4), "old\x1A");
  EXPECT_EQ(Memo().substr(1024), "new\x1A");
}

TEST_F(MemoFileTest, ReadOnlyTableNeverWritesItsMemo) {
  const std::string before = MemoBytes(2, {{1, "old\x1A"}});
  Make({Record("A", "         1")}, before);
  Open(1);
  EXPECT_EQ(Write(1, "new"), -1);
  EXPECT_EQ(engine.lastError, kWriteFailed);
  EXPECT_EQ(CurrentTable()->memoHandle, kNoFile);
  EXPECT_EQ(Whole(1), "old");
  EXPECT_EQ(Write(1, Text(2000)), -1);
  EXPECT_EQ(Memo(), before);
}

// The read-only marks live in a host global that a script may rewrite; what protects the memo
// is how the table file was really opened.
TEST_F(MemoFileTest, ReadOnlyTableWithAForgedMarkStillNeverWritesItsMemo) {
  const std::string before = MemoBytes(2, {{1, "old\x1A"}});
  Make({Record("A", "         1")}, before);
  Open(1);
  MarkFileReadOnly(CurrentTable()->fileHandle, '0');
  EXPECT_EQ(Write(1, "new"), -1);
  EXPECT_EQ(engine.lastError, kWriteFailed);
  EXPECT_EQ(Memo(), before);
}

// Memo fields that hold something other than a block number, or a block the file does not
// have, answer -140 and are never followed; blanks around one number read as other programs
// write them.
TEST_F(MemoFileTest, FieldsThatAreNoBlockNumber) {
  const struct {
    std::string field;
    const char* expected;
  } cases[] = {
      {"         1", "one"},
      {"0000000001", "one"},
      {"1         ", "one"},
      {"    2     ", "two"},
      {"         0", ""},
      {"0000000000", ""},
      {"         3", "<-140>"},  // past the end of the file
      {"        99", "<-140>"},
      {"9999999999", "<-140>"},
      {"   4194304", "<-140>"},  // beyond the reach of a 32-bit offset
      {"        -1", "<-140>"},
      {"       1x ", "<-140>"},
      {"1 2       ", "<-140>"},
      {"abc       ", "<-140>"},
      {"   +1     ", "<-140>"},
      {std::string("\0\0\0\0\0\0\0\0\0"
                   "2",
                   10),
       "two"},  // zero bytes as blanks
  };
  std::vector<std::string> records;
  for (const auto& c : cases)
    records.push_back(Record("R", c.field));
  Make(records, MemoBytes(3, {{1, "one\x1A"}, {2, "two\x1A"}}));
  Open();
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(Whole(static_cast<int32_t>(i + 1)), cases[i].expected) << i + 1;
  // Rewriting such a field gives the memo new blocks rather than following it.
  EXPECT_EQ(Write(14, "fresh"), 5);
  EXPECT_EQ(Field(14), "         3");
  EXPECT_EQ(Write(8, "fresh"), 5);
  EXPECT_EQ(Field(8), "         4");
  EXPECT_EQ(NextFree(), 5u);
  EXPECT_EQ(Memo().size(), 4u * 512 + 6);
}

TEST_F(MemoFileTest, MemoWithoutEndByteRunsToTheEndOfTheFile) {
  Make({Record("A", "         1"), Record("B", "         2")},
       MemoBytes(3, {{1, Text(512)}, {2, "tail"}}));
  Open();
  EXPECT_EQ(Whole(1), Text(512) + "tail");
  EXPECT_EQ(Whole(2), "tail");
  // Rewritten, the text goes after the end of the file (block 3), the next one after it.
  EXPECT_EQ(Write(1, Text(1000)), 1000);
  EXPECT_EQ(Field(1), "         3");
  EXPECT_EQ(Write(1, Text(1024)), 1024);
  EXPECT_EQ(Field(1), "         5");
}

// nextFreeBlock as a damaged or foreign block 0 may give it: a new memo never goes over block 0
// nor over blocks the file already holds, nor further past the end of the file (3 blocks here)
// than the largest memo takes (64 blocks).
TEST_F(MemoFileTest, DamagedNextFreeBlock) {
  const struct {
    uint32_t next;
    const char* field;
    uint32_t nextAfter;
  } cases[] = {
      {0, "         3", 4},          {1, "         3", 4},        {0xFFFFFFFF, "         3", 4},
      {0x7FFFFFFF, "         3", 4}, {0x400000, "         3", 4}, {7, "         7", 8},
      {67, "        67", 68},        {68, "         3", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.next);
    Make({Record("A", "         1"), Record("B", "")},
         MemoBytes(c.next, {{1, "one\x1A"}, {2, Text(300) + "\x1A"}}));
    Open();
    EXPECT_EQ(Write(2, "x"), 1);
    EXPECT_EQ(Field(2), c.field);
    EXPECT_EQ(NextFree(), c.nextAfter);
    EXPECT_EQ(Whole(1), "one");
    EXPECT_EQ(Memo().substr(1024, 301), Text(300) + "\x1A");
    ASSERT_EQ(CloseAllTables(), 0);
  }
}

TEST_F(MemoFileTest, OldMemoBeyondTheFreeBlocksMoves) {
  // Record 1 names block 5, in space that block 0 still has to give out: rewriting it there
  // would put it where a later new memo goes, and stretch the file for nothing.
  Make({Record("A", "         5")}, MemoBytes(2, {{1, "one\x1A"}}));
  Open();
  EXPECT_EQ(Write(1, "kept"), 4);
  EXPECT_EQ(Field(1), "         2");
  EXPECT_EQ(NextFree(), 3u);
  EXPECT_EQ(Memo().size(), 1024u + 5);
}

TEST_F(MemoFileTest, ShortOrMissingBlockZero) {
  Make({Record("A", "")}, std::string("\x01\0", 2));
  Open();
  EXPECT_EQ(Write(1, "x"), -1);
  EXPECT_EQ(engine.lastError, kReadFailed);
  EXPECT_EQ(Memo(), std::string("\x01\0", 2));
}

TEST_F(MemoFileTest, FailedWritesAnswer160) {
  for (int32_t nth : {1, 2, 3, 4}) {
    SCOPED_TRACE(nth);
    Make({Record("A", "")}, MemoBytes(1, {}));
    Open();
    SetFileFaults(FileFaults{.shortWriteAt = nth});
    EXPECT_EQ(Write(1, "text"), -1);
    EXPECT_EQ(engine.lastError, kWriteFailed);
    SetFileFaults(FileFaults{});
    // Nothing names the blocks a failed write was given: they stay unused.
    EXPECT_EQ(Field(1), "          ");
    EXPECT_EQ(Whole(1), "");
    ASSERT_EQ(CloseAllTables(), 0);
  }
  Make({Record("A", "         1")}, MemoBytes(2, {{1, "old\x1A"}}));
  Open();
  SetFileFaults(FileFaults{.failReadAt = 2});
  EXPECT_EQ(Whole(1), "<-140>");
}

TEST_F(MemoFileTest, Search) {
  Make({Record("A", "         1"), Record("B", ""), Record("C", "         2"),
        Record("D", "         3")},
       MemoBytes(4, {{1, "Call Mr Smith\x1A"}, {2, "nothing\x1A"}, {3, "SMITH again\x1A"}}));
  Open();
  ASSERT_EQ(ReadRecord(1), 0);
  EXPECT_EQ(SearchMemo(kNotes, "smith"), 0);
  EXPECT_EQ(CurrentRecordNumber(), 1);
  ASSERT_EQ(ReadRecord(2), 0);
  EXPECT_EQ(SearchMemo(kNotes, "sMiTh"), 0);
  EXPECT_EQ(CurrentRecordNumber(), 4);
  EXPECT_EQ(SearchMemo(kNotes, "call"), 3);
  EXPECT_EQ(CurrentRecordNumber(), 4);
  EXPECT_EQ(std::string(WorkingRecord(CurrentTable()), 17), std::string(17, ' '));
  ASSERT_EQ(ReadRecord(4), 0);
  EXPECT_EQ(SearchMemo(kNotes, ""), 0);
  EXPECT_EQ(SearchMemo(kName, "x"), -1);
  EXPECT_EQ(engine.lastError, kNotMemoField);
}

}  // namespace
}  // namespace tarnwick
