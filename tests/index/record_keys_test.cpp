// Keys kept in step with record writes: appends, rewrites that change a key or leave it, the
// refusal of a duplicate in a unique index before anything is written, and failures on the way.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <vector>

#include "index/index_verify.h"
#include "index/record_hooks.h"
#include "index_fixture.h"
#include "table/record_storage.h"
#include "table/table_locks.h"
#include "table/table_slot.h"

namespace tarnwick {
namespace {

using testing::IndexTest;

class RecordKeysTest : public IndexTest {
 protected:
  // Table t: NAME C10, CITY C6; an index on NAME (1) and a unique one on CITY (2).
  void MakePeople() {
    MakeTable("t", {{"NAME", 'C', 10}, {"CITY", 'C', 6}},
              {"SMITH     OSLO  ", "ADAMS     ROME  ", "JONES     LIMA  "});
    ASSERT_EQ(Create("names", "NAME"), 0);
    ASSERT_EQ(Create("cities", "CITY", true), 1);
  }
};

TEST_F(RecordKeysTest, AppendsAndKeyChangesReachEveryIndex) {
  MakePeople();
  ASSERT_EQ(WriteRow(0, "BROWN     BERN"), 0);
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{2, 4, 3, 1}));
  EXPECT_EQ(Walk(1), (std::vector<int32_t>{4, 3, 1, 2}));
  ASSERT_EQ(WriteRow(1, "ZED       ROME2"), 0);  // both keys change
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{2, 4, 3, 1}));
  EXPECT_EQ(Walk(1), (std::vector<int32_t>{4, 3, 2, 1}));
  ASSERT_EQ(WriteRow(1, "AARON     OSLO"), 0);
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{1, 2, 4, 3}));
  EXPECT_EQ(Walk(1), (std::vector<int32_t>{4, 3, 1, 2}));
  for (int16_t i : {0, 1}) {
    EXPECT_EQ(VerifyIndex(i), 0) << i;
    // No index keeps a position after a write.
  }
  ASSERT_EQ(WriteRow(2, "ADAMS     ROMA"), 0);
  EXPECT_EQ(IndexAt(0)->topPage, -1);
  EXPECT_EQ(IndexAt(1)->topPage, -1);
}

TEST_F(RecordKeysTest, UniqueIndexRefusesADuplicateBeforeAnythingIsWritten) {
  MakePeople();
  const std::string table = Content("t.DBF");
  const std::string names = Content("NAMES.NDX");
  const std::string cities = Content("CITIES.NDX");
  engine.lastError = kSuccess;
  EXPECT_EQ(WriteRow(0, "NEW       ROME"), kDuplicateRefused);
  EXPECT_EQ(engine.lastError, kDuplicateKey);
  EXPECT_EQ(WriteRow(3, "JONES     OSLO"), kDuplicateRefused);  // a rewrite onto another's key
  EXPECT_EQ(Content("t.DBF"), table);
  EXPECT_EQ(Content("NAMES.NDX"), names);
  EXPECT_EQ(Content("CITIES.NDX"), cities);
  // The record that holds the key may be rewritten with it.
  EXPECT_EQ(WriteRow(2, "ADAMSON   ROME"), 0);
  EXPECT_EQ(VerifyIndex(0), 0);
  EXPECT_EQ(VerifyIndex(1), 0);
}

// A rewrite that leaves every key as it was writes the record and nothing else: one flush.
TEST_F(RecordKeysTest, UnchangedKeysTouchNoIndexPage) {
  MakeTable("t", {{"NAME", 'C', 10}, {"NOTE", 'C', 6}}, {"SMITH     aaa", "ADAMS     bbb"});
  ASSERT_EQ(Create("names", "NAME"), 0);
  const std::string names = Content("NAMES.NDX");
  const int64_t before = FileFlushCount();
  ASSERT_EQ(WriteRow(1, "SMITH     zzz"), 0);
  EXPECT_EQ(FileFlushCount() - before, 1);
  // Only the deletion flag: the same.
  ASSERT_EQ(DeleteRecord(2), 0);
  ASSERT_EQ(RecallRecord(2), 0);
  EXPECT_EQ(FileFlushCount() - before, 3);
  EXPECT_EQ(Content("NAMES.NDX"), names);
  // An unchanged record is not written at all.
  ASSERT_EQ(WriteRow(1, "SMITH     zzz"), 0);
  EXPECT_EQ(FileFlushCount() - before, 3);
}

// A record read under its lock is not read again by its rewrite within the same call. In a
// later call it is: another program may have rewritten it in between, and the indexes must
// replace the key the file holds, not the one this program read.
TEST_F(RecordKeysTest, ARewriteInALaterCallTakesItsBeforeImageAfresh) {
  MakePeople();
  ASSERT_EQ(LockRecordForRewrite(1), 0);
  ASSERT_EQ(ReadRecord(1), 0);  // SMITH OSLO
  std::memcpy(WorkingRecord(CurrentTable()) + 11, "BERGEN", 6);
  ASSERT_EQ(WriteRecord(1), 0);  // the same call: the key of CITY changes, NAME stays
  EXPECT_EQ(Walk(1), (std::vector<int32_t>{1, 3, 2}));
  EndTableCall();
  ASSERT_EQ(LockRecordForRewrite(1), 0);
  ASSERT_EQ(ReadRecord(1), 0);  // SMITH BERGEN
  EndTableCall();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(WriteRow(1, "ZED       BERGEN") == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // This program writes back what it read, CITY changed: NAME goes from ZED back to SMITH.
  std::memcpy(WorkingRecord(CurrentTable()) + 11, "OSLO  ", 6);
  ASSERT_EQ(WriteRecord(1), 0);
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{2, 3, 1}));
  EXPECT_EQ(VerifyIndex(0), 0);
  EXPECT_EQ(VerifyIndex(1), 0);
}

// A page write that fails while the keys are brought in step: the record stays written and the
// write answers -1 with -160. Both indexes were marked before the record was written, and the
// failed one keeps its mark: the next call that locks it finds the mark and rebuilds it.
// An append whose index page cannot be written stands once its count is on disk (other programs
// may count it already): it answers success, and its indexes, left marked, are rebuilt by the
// next call. A rewrite whose index change fails is put back and answers -1.
TEST_F(RecordKeysTest, AFailedPageWriteLeavesTheIndexesMarkedForTheNextCall) {
  MakePeople();
  const std::string table = Content("t.DBF");
  FileFaults faults;
  // The marks of cities and names, the record with its end-of-file byte, the count, then the
  // first index page.
  faults.shortWriteAt = 5;
  SetFileFaults(faults);
  EXPECT_EQ(WriteRow(0, "BROWN     BERN"), 0);
  SetFileFaults(FileFaults{});
  EXPECT_EQ(RecordCount(), 4);
  EXPECT_EQ(Content("CITIES.NDX").substr(280, 8), "TWCHANGE");
  EXPECT_EQ(Content("NAMES.NDX").substr(280, 8), "TWCHANGE");
  EndTableCall();
  EXPECT_EQ(VerifyIndex(0), 0);
  EXPECT_EQ(VerifyIndex(1), 0);
  EXPECT_EQ(Content("CITIES.NDX").substr(280, 8), std::string(8, '\0'));
  EXPECT_EQ(Content("NAMES.NDX").substr(280, 8), std::string(8, '\0'));
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{2, 4, 3, 1}));
  EndTableCall();
  faults.shortWriteAt = 3;  // the marks of both indexes, the record, then the first page
  SetFileFaults(faults);
  EXPECT_EQ(WriteRow(4, "ABBOT     ACCRA"), -1);
  EXPECT_EQ(engine.lastError, kWriteFailed);
  SetFileFaults(FileFaults{});
  EndTableCall();
  EXPECT_EQ(Content("t.DBF").find("ABBOT"), std::string::npos);
  EXPECT_EQ(VerifyIndex(0), 0);
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{2, 4, 3, 1}));
}

// An indexed append or rewrite that fails at any write or flush answers -1 only when the table
// is as it was, and success only when the record stands; the indexes agree with the table once
// the next call has rebuilt what was left marked.
TEST_F(RecordKeysTest, AWriteFailingAtAnyFileCallWritesAllOrNothing) {
  for (const bool append : {true, false}) {
    for (int kind = 0; kind < 2; ++kind) {
      for (int nth = 1; nth <= 16; ++nth) {
        MakePeople();
        const std::string before = Content("t.DBF");
        FileFaults faults;
        (kind == 0 ? faults.shortWriteAt : faults.failFlushAt) = nth;
        SetFileFaults(faults);
        const int16_t v = WriteRow(append ? 0 : 2, "BROWN     BERN");
        SetFileFaults(FileFaults{});
        EndTableCall();
        const std::string after = Content("t.DBF");
        const bool written = after.find("BROWN") != std::string::npos;
        EXPECT_EQ(v == 0, written) << append << kind << nth;
        if (!written) {
          EXPECT_EQ(after.substr(4, 4), before.substr(4, 4)) << append << kind << nth;
          EXPECT_EQ(after.size(), before.size()) << append << kind << nth;
        }
        EXPECT_EQ(VerifyIndex(0), 0) << append << kind << nth;
        EXPECT_EQ(VerifyIndex(1), 0) << append << kind << nth;
        CloseAllTables();
      }
    }
  }
}

TEST_F(RecordKeysTest, NumericAndDateKeysFollowRewrites) {
  MakeTable("t", {{"AMOUNT", 'N', 6, 1}, {"BORN", 'D', 8}},
            {"  42.519990101", "   7.0        ", "  -3.020040229"});
  ASSERT_EQ(Create("amounts", "AMOUNT"), 0);
  ASSERT_EQ(Create("born", "BORN"), 1);
  ASSERT_EQ(WriteRow(2, "   1.019500101"), 0);
  ASSERT_EQ(WriteRow(0, "  -9.5"), 0);
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{4, 3, 2, 1}));
  EXPECT_EQ(Walk(1), (std::vector<int32_t>{2, 1, 3, 4}));  // blank dates last
  EXPECT_EQ(VerifyIndex(0), 0);
  EXPECT_EQ(VerifyIndex(1), 0);
}

TEST_F(RecordKeysTest, PackAndRemoveKeepIndexesInStep) {
  MakePeople();
  ASSERT_EQ(WriteRow(0, "BROWN     BERN"), 0);
  ASSERT_EQ(DeleteRecord(1), 0);
  ASSERT_EQ(PackTable(), 0);
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{1, 3, 2}));
  ASSERT_EQ(RemoveRecords(1, 1), 0);
  EXPECT_EQ(Walk(1), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(VerifyIndex(0), 0);
  EXPECT_EQ(VerifyIndex(1), 0);
}

}  // namespace
}  // namespace tarnwick
