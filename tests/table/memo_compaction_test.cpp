// Memo compaction: every memo a record points to reads back byte for byte afterwards (memos of
// other programs, empty ones, the longest a write makes, longer ones, shared blocks, deleted
// records), the garbage of rewrites goes, a failure at any file call leaves every memo as it
// read, the journal's recovery puts right each state a crash can leave, and another process
// that holds the old memo file reads the new one.
#include <gtest/gtest.h>

#include <sys/types.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstring>
#include <string>
#include <vector>

#include "storage/block.h"
#include "storage/engine_variables.h"
#include "table/field_access.h"
#include "table/memo_compaction.h"
#include "table/memo_file.h"
#include "table/record_storage.h"
#include "table/table_journal.h"
#include "table/table_lifecycle.h"
#include "table/table_slot.h"
#include "table_fixture.h"

namespace tarnwick {
namespace {

using testing::PutLe;
using testing::TableBytes;
using testing::TableTest;

constexpr int16_t kNotes = 1;
constexpr size_t kHeader = 97;  // two fields
constexpr size_t kRecordLength = 17;

// A memo file as another program writes it: block 0 with nextFreeBlock, then each memo from the
// start of its block, zero bytes in between.
std::string MemoBytes(uint32_t next, const std::vector<std::pair<int, std::string>>& memos) {
  std::string bytes(512, '\0');
  PutLe(bytes, 0, next, 4);
  bytes[4] = 0x1A;
  std::memcpy(&bytes[8], "FOREIGN", 7);  // what another program may keep in block 0
  for (const auto& [block, text] : memos) {
    bytes.resize(static_cast<size_t>(block) * 512, '\0');
    bytes += text;
  }
  return bytes;
}

// A record of NAME C(6), NOTES M(10).
std::string Record(const std::string& name, const std::string& field, char flag = ' ') {
  std::string record = std::string(1, flag) + name + std::string(6 - name.size(), ' ') + field;
  record.resize(kRecordLength, ' ');
  return record;
}

std::string Text(size_t length, char first = 'a') {
  std::string text(length, ' ');
  for (size_t i = 0; i < length; ++i)
    text[i] = static_cast<char>(first + i % 26);
  return text;
}

class MemoCompactionTest : public TableTest {
 protected:
  void Make(const std::vector<std::string>& records, const std::string& memo) {
    std::string table = TableBytes({{"NAME", 'C', 6}, {"NOTES", 'M', 10}}, records);
    table[0] = static_cast<char>(0x83);
    Write("m.dbf", table);
    Write("m.dbt", memo);
  }
  void Open() { ASSERT_EQ(OpenTable("m", 0), 0); }
  // Every record's memo as the engine reads it ("!CODE" for one that fails).
  std::vector<std::string> Memos() {
    std::vector<std::string> memos;
    const int32_t count = RecordCount();
    for (int32_t r = 1; r <= count; ++r) {
      char* text = nullptr;
      const int32_t length = ReadWholeMemo(kNotes, r, &text);
      if (length < 0) {
        memos.push_back("!" + std::to_string(engine.lastError));
      } else {
        memos.emplace_back(text, static_cast<size_t>(length));
        FreeBlock(text);
      }
    }
    return memos;
  }
  // The table as another program finds it next: closed here, opened afresh.
  std::vector<std::string> MemosAfterReopen() {
    EndTableCall();
    CloseAllTables();
    EXPECT_EQ(OpenTable("m", 0), 0);
    std::vector<std::string> memos = Memos();
    EndTableCall();
    return memos;
  }
  bool There(const char* name) { return FileExists(dir_.File(name).c_str()); }
  // A table with garbage of every kind: memos of another program in its own field forms, far
  // apart, two records sharing a block, a deleted
  // record's memo, a blank field, then rewrites by the engine (an empty memo, one of the
  // longest length a write takes) that leave old blocks behind.
  void MakeMixed() {
    const std::string longForeign = Text(40000, 'A');  // longer than one write makes
    Make({Record("ZERO", "0000000001"), Record("LEFT", "3         "), Record("SHARE", "         3"),
          Record("GONE", "         6", '*'), Record("BLANK", ""), Record("LONG", "         7"),
          Record("OPEN", "       87"), Record("NEW", "")},
         MemoBytes(88, {{1, "first memo\x1A"},
                        {3, Text(700) + "\x1A"},
                        {6, "deleted record's memo\x1A"},
                        {7, longForeign + "\x1A"},
                        {87, "far behind\x1A"}}));
    Open();
    for (int v = 0; v < 5; ++v) {
      ASSERT_EQ(WriteMemo(kNotes, 8, Text(300 + v).c_str(), 300 + v), 300 + v);
    }
    ASSERT_EQ(WriteMemo(kNotes, 8, "", 0), 1);
    ASSERT_EQ(WriteMemo(kNotes, 8, Text(kMaxMemoWrite, 'k').c_str(), kMaxMemoWrite), kMaxMemoWrite);
    ASSERT_EQ(WriteMemo(kNotes, 1, "", 0), 1);  // the empty memo: one blank
    EndTableCall();
  }
};

TEST_F(MemoCompactionTest, EveryMemoReadsBackByteForByte) {
  MakeMixed();
  const std::vector<std::string> before = Memos();
  ASSERT_EQ(before.size(), 8u);
  EXPECT_EQ(before[0], " ");
  EXPECT_EQ(before[1], before[2]);
  EXPECT_EQ(before[3], "deleted record's memo");
  EXPECT_EQ(before[4], "");
  EXPECT_EQ(before[5].size(), 40000u);
  EXPECT_EQ(before[6], "far behind");
  EXPECT_EQ(before[7].size(), static_cast<size_t>(kMaxMemoWrite));
  const size_t oldSize = Content("m.dbt").size();
  EndTableCall();

  MemoSizes measured;
  ASSERT_EQ(MeasureMemo(&measured), 0);
  EXPECT_EQ(Content("m.dbt").size(), oldSize);  // measuring changes nothing
  MemoSizes sizes;
  ASSERT_EQ(CompactMemo(&sizes), 0);
  EXPECT_EQ(sizes.before, static_cast<int32_t>(oldSize));
  EXPECT_EQ(sizes.after, measured.after);
  EXPECT_EQ(Memos(), before);  // in this program, right after
  EXPECT_EQ(MemosAfterReopen(), before);

  // The new file: the memos in their old order, each from the next block, sharing kept, block 0
  // kept but for the next free block; no scratch files left.
  const std::string memo = Content("m.dbt");
  EXPECT_EQ(static_cast<int32_t>(memo.size()), sizes.after);
  // Old blocks 3 (700 bytes, shared), 6, 7 (40,000 bytes), 87, then the engine's rewrites: the
  // 32,767-byte memo (64 blocks, its 0x1A the last byte of the last) and the single blank.
  constexpr size_t kLastBlock = 1 + 2 + 1 + 79 + 1 + 64;
  EXPECT_EQ(memo.size(), kLastBlock * 512 + 2);
  EXPECT_EQ(static_cast<uint8_t>(memo[0]) + 256 * static_cast<uint8_t>(memo[1]), kLastBlock + 1);
  EXPECT_EQ(memo.substr(4, 11), std::string("\x1A\0\0\0FOREIGN", 11));
  EXPECT_EQ(memo.substr(kLastBlock * 512), " \x1A");
  EXPECT_EQ(memo.substr(512, 3), Text(3));
  const std::string table = Content("m.dbf");
  EXPECT_EQ(table.substr(kHeader + 7, 10), "       148");       // moved: right-aligned
  EXPECT_EQ(table.substr(kHeader + 17 + 7, 10), "         1");  // a shared block, both moved
  EXPECT_EQ(table.substr(kHeader + 34 + 7, 10), "         1");
  EXPECT_EQ(table.substr(kHeader + 51, 1), "*");  // still deleted
  EXPECT_FALSE(There("m.dbf-compact"));
  EXPECT_FALSE(There("m.dbf-journal"));

  // Compacted again: nothing more to give back, and nothing moves.
  ASSERT_EQ(CompactMemo(&sizes), 0);
  EXPECT_EQ(sizes.before, sizes.after);
  EXPECT_EQ(Content("m.dbf"), table);
  EXPECT_EQ(Content("m.dbt"), memo);
}

// The last memo of another program's file may lack its 0x1A: it runs to the end of the file, and
// its copy gets the mark.
TEST_F(MemoCompactionTest, AMemoThatRunsToTheEndOfTheFileGetsItsMark) {
  Make({Record("ONE", "         2"), Record("TWO", "         5")},
       MemoBytes(6, {{2, "two\x1A"}, {5, "runs to the end of the file"}}));
  Open();
  const std::vector<std::string> before = Memos();
  EXPECT_EQ(before[1], "runs to the end of the file");
  MemoSizes sizes;
  ASSERT_EQ(CompactMemo(&sizes), 0);
  EXPECT_EQ(Content("m.dbt").substr(1024), "runs to the end of the file\x1A");
  EXPECT_EQ(MemosAfterReopen(), before);
}

TEST_F(MemoCompactionTest, TwoHundredRewritesOfOneMemoShrinkBackUnderFourKilobytes) {
  Make({Record("ONE", "")}, MemoBytes(1, {}));
  Open();
  std::string last;
  for (int v = 0; v < 200; ++v) {
    last = Text(2048, static_cast<char>('a' + v % 20));
    ASSERT_EQ(WriteMemo(kNotes, 1, last.c_str(), 2048), 2048);
  }
  EndTableCall();
  EXPECT_GT(Content("m.dbt").size(), 200u * 2048);
  MemoSizes sizes;
  ASSERT_EQ(CompactMemo(&sizes), 0);
  EXPECT_LT(Content("m.dbt").size(), 4096u);
  EXPECT_EQ(MemosAfterReopen(), std::vector<std::string>{last});
  // The next write goes right after the memo that is left.
  ASSERT_EQ(ReadRecord(1), 0);
  ASSERT_EQ(WriteMemo(kNotes, 1, "short", 5), 5);
  EXPECT_EQ(Content("m.dbf").substr(kHeader + 7, 10), "         6");
}

TEST_F(MemoCompactionTest, AFailureAtAnyFileCallLeavesEveryMemoAsItRead) {
  MakeMixed();
  const std::vector<std::string> before = Memos();
  EndTableCall();
  CloseAllTables();
  const std::string table = Content("m.dbf");
  const std::string memo = Content("m.dbt");
  const char* kinds[] = {"write", "read", "flush", "rename"};
  for (int kind = 0; kind < 4; ++kind) {
    bool completed = false;
    int failed = 0;
    for (int32_t nth = 1; !completed && nth < 400; ++nth) {
      SCOPED_TRACE(std::string(kinds[kind]) + " " + std::to_string(nth));
      Write("m.dbf", table);
      Write("m.dbt", memo);
      Open();
      FileFaults faults;
      int32_t* which[] = {&faults.shortWriteAt, &faults.failReadAt, &faults.failFlushAt,
                          &faults.failRenameAt};
      *which[kind] = nth;
      SetFileFaults(faults);
      MemoSizes sizes;
      const int16_t result = CompactMemo(&sizes);
      FileFaults pending = PendingFileFaults();
      int32_t* left[] = {&pending.shortWriteAt, &pending.failReadAt, &pending.failFlushAt,
                         &pending.failRenameAt};
      SetFileFaults(FileFaults{});
      // Past the compaction's last call of that kind the fault never fires. A failure the
      // engine gets over (a read it does not need) may fire and still let it succeed.
      if (*left[kind] > 0) {
        EXPECT_EQ(result, 0);
        completed = true;
      } else if (result != 0) {
        ++failed;
        EXPECT_NE(engine.lastError, kSuccess);
      }
      // Read here, in the same program, and by the next program to open the table.
      EndTableCall();
      EXPECT_EQ(Memos(), before);
      EXPECT_EQ(MemosAfterReopen(), before);
      EXPECT_FALSE(There("m.dbf-compact"));
      EXPECT_FALSE(There("m.dbf-journal"));
      CloseAllTables();
      // A failure before the rename leaves both files as they were.
      if (result != 0 && Content("m.dbt") == memo) {
        EXPECT_EQ(Content("m.dbf"), table);
      }
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(failed, 0) << kinds[kind];  // the compaction fails at calls of every kind
  }
}

// Each state a crash can leave, as the next program to open the table finds it.
TEST_F(MemoCompactionTest, TheJournalPutsRightEveryStateACrashLeaves) {
  MakeMixed();
  const std::vector<std::string> before = Memos();
  EndTableCall();
  const std::string oldTable = Content("m.dbf");
  const std::string oldMemo = Content("m.dbt");
  // The journal a compaction writes, taken from the table before it.
  ASSERT_EQ(BeginTableJournal(call_.journal, engine.currentTable, CurrentTable(),
                              static_cast<int32_t>(kHeader), JournalKind::kMemoCompaction),
            0);
  const std::string journal = Content("m.dbf-journal");
  ASSERT_EQ(EndTableJournal(call_.journal, engine.currentTable), 0);
  EXPECT_EQ(journal.substr(0, 8), "TWJOURN2");
  MemoSizes sizes;
  ASSERT_EQ(CompactMemo(&sizes), 0);
  EndTableCall();
  CloseAllTables();
  const std::string newTable = Content("m.dbf");
  const std::string newMemo = Content("m.dbt");
  ASSERT_NE(newTable, oldTable);

  struct State {
    const char* what;
    std::string table, memo, compacted, journal;
    std::string expectTable, expectMemo;
  };
  const State states[] = {
      {"new file written, journal torn", oldTable, oldMemo, newMemo,
       journal.substr(0, journal.size() - 3), oldTable, oldMemo},
      {"some pointers written", newTable.substr(0, kHeader + 40) + oldTable.substr(kHeader + 40),
       oldMemo, newMemo, journal, oldTable, oldMemo},
      {"every pointer written, not renamed", newTable, oldMemo, newMemo, journal, oldTable,
       oldMemo},
      {"renamed, journal not yet deleted", newTable, newMemo, "", journal, newTable, newMemo},
      {"new file half written, no journal", oldTable, oldMemo, newMemo.substr(0, 600), "", oldTable,
       oldMemo},
  };
  for (const State& state : states) {
    SCOPED_TRACE(state.what);
    Write("m.dbf", state.table);
    Write("m.dbt", state.memo);
    if (!state.compacted.empty()) Write("m.dbf-compact", state.compacted);
    if (!state.journal.empty()) Write("m.dbf-journal", state.journal);
    EXPECT_EQ(MemosAfterReopen(), before);
    EXPECT_EQ(Content("m.dbf"), state.expectTable);
    EXPECT_EQ(Content("m.dbt"), state.expectMemo);
    EXPECT_FALSE(There("m.dbf-journal"));
    // A new file without a journal is left to the next compaction, which deletes it first.
    if (!state.journal.empty()) {
      EXPECT_FALSE(There("m.dbf-compact"));
    }
    ASSERT_EQ(CompactMemo(&sizes), 0);
    EXPECT_FALSE(There("m.dbf-compact"));
    EXPECT_EQ(MemosAfterReopen(), before);
    CloseAllTables();
  }
}

TEST_F(MemoCompactionTest, RefusedWithoutChangingAnything) {
  // A field naming a block past the end of the file: after a compaction it would name another
  // memo of the shorter file.
  Make({Record("OK", "         1"), Record("PAST", "        90")}, MemoBytes(2, {{1, "ok\x1A"}}));
  Open();
  MemoSizes sizes;
  EXPECT_EQ(CompactMemo(&sizes), -1);
  EXPECT_EQ(engine.lastError, kReadFailed);
  EXPECT_FALSE(There("m.dbf-compact"));
  EXPECT_FALSE(There("m.dbf-journal"));
  CloseAllTables();
  // Read-only: nothing is touched.
  Make({Record("OK", "         1")}, MemoBytes(2, {{1, "ok\x1A"}}));
  ASSERT_EQ(OpenTable("m", 1), 0);
  EXPECT_EQ(CompactMemo(&sizes), -1);
  EXPECT_EQ(engine.lastError, kWriteFailed);
  CloseAllTables();
  // A table without a memo field.
  Write("n.dbf", TableBytes({{"NAME", 'C', 6}}, {" ONE   "}));
  ASSERT_EQ(OpenTable("n", 0), 0);
  EXPECT_EQ(CompactMemo(&sizes), -1);
  EXPECT_EQ(engine.lastError, kNotMemoField);
}

#ifndef _WIN32
// Another process holds the old memo file open: after the compaction, its next reads follow the
// table's new pointers into the new file, and its next write goes there too.
TEST_F(MemoCompactionTest, AnotherProcessReadsAndWritesTheNewMemoFile) {
  MakeMixed();
  const std::vector<std::string> before = Memos();
  EndTableCall();
  CloseAllTables();
  int ready[2];
  int go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  std::vector<std::string> expected = before;
  expected[7] = "child before";
  if (child == 0) {
    // A process of its own: its own opens (and locks) of the files. It holds the memo file open
    // for writing across the compaction.
    int code = OpenTable("m", 0) == 0 && WriteMemo(kNotes, 8, "child before", 12) == 12 &&
                       Memos() == expected
                   ? 0
                   : 1;
    EndTableCall();  // holds no lock while it waits
    char byte = 'R';
    if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) code = 2;
    if (code == 0 && Memos() != expected) code = 3;
    EndTableCall();
    if (code == 0 && WriteMemo(kNotes, 2, "child", 5) != 5) code = 4;
    EndTableCall();
    _exit(code);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  Open();
  MemoSizes sizes;
  ASSERT_EQ(CompactMemo(&sizes), 0);
  EXPECT_LT(sizes.after, sizes.before);
  EndTableCall();
  ASSERT_EQ(write(go[1], "G", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expected[1] = "child";
  EXPECT_EQ(MemosAfterReopen(), expected);
  for (int fd : {ready[0], ready[1], go[0], go[1]})
    close(fd);
}
#endif

}  // namespace
}  // namespace tarnwick
