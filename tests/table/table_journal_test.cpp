// Packing and range removal are all-or-nothing: a failure at any write or flush leaves the table
// exactly as it was, and a journal left by a program that died is put back by the next open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "storage/file_layer.h"
#include "table/field_access.h"
#include "table/record_storage.h"
#include "table/table_journal.h"
#include "table/table_lifecycle.h"
#include "table/table_locks.h"
#include "table/table_slot.h"
#include "table_fixture.h"
#include "test_support.h"

namespace tarnwick {
namespace {

using testing::TableTest;

// The file of a table of records "A", "B", ... with the given deletion flags.
std::string TableWith(const std::string& flags) {
  return testing::TableBytes(testing::LetterFields(), testing::LetterRecords(flags));
}

class TableJournalTest : public TableTest {
 protected:
  void TearDown() override {
    SetFileFaults(FileFaults{});
    TableTest::TearDown();
  }
  bool JournalThere() { return FileExists(dir_.File("t.dbf-journal").c_str()); }
};

// Every write and every flush of a pack and of a removal is made to fail in turn. Each run
// either completes or leaves the file byte for byte as it was, with no journal behind.
TEST_F(TableJournalTest, AFailureAtAnyWriteOrFlushLeavesTheTableAsItWas) {
  const std::string before = TableWith(" ** * ");
  struct Operation {
    const char* what;
    int16_t (*run)();
    std::string after;
  };
  const Operation operations[] = {
      {"pack", +[] { return PackTable(); }, TableWith(" * ").substr(0, 65) + " A    D    F   \x1A"},
      {"remove 2..3", +[] { return RemoveRecords(2, 3); },
       TableWith("").substr(0, 65) + " A    D   *E    F   \x1A"},
  };
  for (const auto& op : operations) {
    for (int kind = 0; kind < 2; ++kind) {
      bool completed = false;
      for (int32_t nth = 1; !completed && nth < 100; ++nth) {
        SCOPED_TRACE(std::string(op.what) + (kind == 0 ? " write " : " flush ") +
                     std::to_string(nth));
        Write("t.dbf", before);
        ASSERT_EQ(OpenTable("t", 0), 0);
        FileFaults faults;
        (kind == 0 ? faults.shortWriteAt : faults.failFlushAt) = nth;
        SetFileFaults(faults);
        const int16_t result = op.run();
        SetFileFaults(FileFaults{});
        CloseTable();
        EXPECT_FALSE(JournalThere());
        const std::string content = Content("t.dbf");
        if (result == 0) {
          completed = true;
          // The record count in bytes 4..7 differs from the listing's: compare from byte 8.
          EXPECT_EQ(content.substr(8), op.after.substr(8));
          EXPECT_EQ(content[4], (static_cast<char>((op.after.size() - 66) / 5)));
        } else {
          EXPECT_EQ(content, before);
        }
      }
      EXPECT_TRUE(completed);
    }
  }
}

// A program that died half way through a pack left its journal: whoever opens the table next,
// even read-only, gets the table back as it was before the pack.
TEST_F(TableJournalTest, AJournalLeftBehindIsPutBackByTheNextOpen) {
  const std::string before = TableWith(" * * ");
  for (int16_t readOnly : {0, 1}) {
    SCOPED_TRACE(readOnly);
    Write("t.dbf", before);
    ASSERT_EQ(OpenTable("t", 0), 0);
    ASSERT_EQ(BeginTableJournal(call_.journal, engine.currentTable, CurrentTable(), 65 + 5), 0);
    const std::string journal = Content("t.dbf-journal");
    ASSERT_EQ(EndTableJournal(call_.journal, engine.currentTable), 0);
    ASSERT_EQ(CloseTable(), 0);
    // The state a crash leaves: records moved up, the count written, the file not yet cut.
    std::string torn = before;
    torn[4] = 3;
    torn.replace(65 + 5, 5, " C   ");
    torn.replace(65 + 10, 5, " E   ");
    Write("t.dbf", torn);
    Write("t.dbf-journal", journal);
    ASSERT_EQ(OpenTable("t", readOnly), 0);
    EXPECT_EQ(Content("t.dbf"), before);
    EXPECT_FALSE(JournalThere());
    EXPECT_EQ(RecordCount(), 5);
    ASSERT_EQ(CloseTable(), 0);
  }
}

// A program that had the table open while another one died half way through a pack: its next
// write finds the journal and undoes the pack first, so the record it appends is not cut off
// later by the undo. The pack may have died before the write began, or while the write waited
// for the lock the pack held (POSIX: the pack's lock is taken on a descriptor of its own).
TEST_F(TableJournalTest, TheNextWriteUndoesAPackThatDied) {
  const std::string before = TableWith(" * * ");
  std::string after = before.substr(0, before.size() - 1) + " F   \x1A";
  after[4] = 6;
  std::string torn = before;
  torn[4] = 3;
  torn.replace(65 + 5, 5, " C   ");
#ifdef _WIN32
  const bool kinds[] = {false};
#else
  const bool kinds[] = {false, true};
#endif
  for (const bool whileWaiting : kinds) {
    SCOPED_TRACE(whileWaiting ? "died while the write waited" : "died before the write");
    Write("t.dbf", before);
    ASSERT_EQ(OpenTable("t", 0), 0);
    ASSERT_EQ(BeginTableJournal(call_.journal, engine.currentTable, CurrentTable(), 65 + 5), 0);
    const std::string journal = Content("t.dbf-journal");
    ASSERT_EQ(EndTableJournal(call_.journal, engine.currentTable), 0);
    EndTableCall();
    const auto dieHalfWay = [&] {
      Write("t.dbf", torn);
      Write("t.dbf-journal", journal);
    };
    std::thread pack;
#ifndef _WIN32
    // The pack holds the append position; the write waits for it, and meanwhile the pack moves
    // a record and dies.
    if (whileWaiting)
      pack = testing::HoldLockThen(dir_.File("t.dbf"), kTableAppendLock, dieHalfWay);
#endif
    if (!whileWaiting) dieHalfWay();
    std::memcpy(WorkingRecord(CurrentTable()), " F   ", 5);
    EXPECT_EQ(WriteRecord(0), 0);
    if (pack.joinable()) pack.join();
    EndTableCall();
    EXPECT_FALSE(JournalThere());
    // Header bytes 16..27 hold the append's mark while the table is open.
    std::string content = Content("t.dbf");
    content.replace(16, 12, 12, '\0');
    EXPECT_EQ(content, after);
    EXPECT_EQ(RecordCount(), 6);
    ASSERT_EQ(CloseTable(), 0);
  }
}

// A journal cut short while it was written (the table was not touched yet) is thrown away.
TEST_F(TableJournalTest, AJournalThatDoesNotCheckOutIsDeleted) {
  const std::string before = TableWith(" * * ");
  Write("t.dbf", before);
  ASSERT_EQ(OpenTable("t", 0), 0);
  ASSERT_EQ(BeginTableJournal(call_.journal, engine.currentTable, CurrentTable(), 65), 0);
  const std::string journal = Content("t.dbf-journal");
  ASSERT_EQ(EndTableJournal(call_.journal, engine.currentTable), 0);
  ASSERT_EQ(CloseTable(), 0);
  for (const std::string& bad :
       {journal.substr(0, journal.size() - 1), journal.substr(0, 20), std::string("TWJOURN1"),
        journal.substr(0, 40) + "x" + journal.substr(41)}) {
    Write("t.dbf-journal", bad);
    ASSERT_EQ(OpenTable("t", 0), 0);
    EXPECT_EQ(Content("t.dbf"), before);
    EXPECT_FALSE(JournalThere());
    ASSERT_EQ(CloseTable(), 0);
  }
}

// Creating a table in place of an older one drops the older one's journal.
TEST_F(TableJournalTest, CreatingATableDropsAnOldJournal) {
  Write("T.DBF-journal", "TWJOURN1 anything");
  const FieldDescriptor name = testing::Definition("NAME", 'C', 4);
  ASSERT_EQ(CreateTable("t", 1, &name, 0), 0);
  EXPECT_FALSE(FileExists(dir_.File("T.DBF-journal").c_str()));
}

}  // namespace
}  // namespace tarnwick
