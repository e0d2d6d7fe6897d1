// An index left half-changed (its program died, or a write failed) carries its change marker and
// is rebuilt by the next program or call that locks it; an index without the marker is the
// classic file, byte for byte.
#include "index/index_sharing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>

#include "index/index_verify.h"
#include "index/record_hooks.h"
#include "index_fixture.h"
#include "table/table_journal.h"
#include "table/table_lifecycle.h"
#include "table/table_locks.h"

namespace tarnwick {
namespace {

using testing::IndexTest;
using testing::Key;
using testing::Numbered;
using testing::NumberedKeys;

class IndexSharingTest : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    SetKeysPerPageForTesting(4);  // a tree of several levels from a few keys
    MakeTextTable("t", 10, NumberedKeys(40));
    ASSERT_EQ(Create("t", "NAME"), 0);
    clean_ = Content("T.NDX");
  }
  // What a crash in the middle of a change leaves: the marker, and pages that lead nowhere.
  void Damage() {
    std::string file = Content("T.NDX");
    file.replace(kChangeMarkerOffset, kChangeMarkerSize, kChangeMarker);
    file.replace(512, 512, std::string(512, '\0'));
    file.replace(1024, 2, std::string("\xFF\x7F", 2));
    Write("T.NDX", file);
  }
  // The file with its change count left out.
  static std::string WithoutCount(std::string file) {
    file.replace(kChangeCountOffset, kChangeCountSize, kChangeCountSize, '\0');
    return file;
  }
  void ExpectSound() {
    EXPECT_EQ(VerifyIndex(0), 0);
    EXPECT_EQ(IndexSeek(0, Key(Numbered(7))), kKeyFound);
    EXPECT_EQ(WithoutCount(Content("T.NDX")).substr(kChangeMarkerOffset, 232),
              std::string(232, '\0'));
  }
  // What a rebuild in place writes: what the first build wrote, the change count one on (so
  // that a program keeping pages of the old tree lets them go).
  void ExpectRebuiltLikeTheFirstBuild() {
    const std::string file = Content("T.NDX");
    EXPECT_EQ(WithoutCount(file), clean_);
    EXPECT_EQ(testing::GetLe(file, kChangeCountOffset, 4), 1u);
  }
  std::string clean_;
};

TEST_F(IndexSharingTest, AFreshIndexCarriesNoMarker) {
  EXPECT_EQ(clean_.substr(kChangeMarkerOffset, 232), std::string(232, '\0'));
  // A rewrite that changes a key marks the index while it runs and clears the mark after,
  // counting one change; a rewrite that leaves the key writes no page and counts nothing.
  ASSERT_EQ(ReadRecord(3), 0);
  std::memcpy(WorkingRecord(CurrentTable()) + 1, "ZZZ", 3);
  ASSERT_EQ(WriteRecord(3), 0);
  EXPECT_EQ(Content("T.NDX").substr(kChangeMarkerOffset, 8), std::string(8, '\0'));
  EXPECT_EQ(testing::GetLe(Content("T.NDX"), kChangeCountOffset, 4), 1u);
  ASSERT_EQ(WriteRecord(3), 0);
  EXPECT_EQ(testing::GetLe(Content("T.NDX"), kChangeCountOffset, 4), 1u);
  EXPECT_EQ(VerifyIndex(0), 0);
}

TEST_F(IndexSharingTest, AMarkedIndexIsRebuiltWhenItIsOpened) {
  ASSERT_EQ(CloseIndex(0), 0);
  Damage();
  EndTableCall();
  ASSERT_EQ(OpenIndex("t", 0), 0);
  ExpectSound();
  ExpectRebuiltLikeTheFirstBuild();
}

// Another program died mid-change while this one had the index open: the next call that locks
// the index finds the marker and rebuilds before it reads.
TEST_F(IndexSharingTest, AMarkedIndexIsRebuiltByTheNextCallThatLocksIt) {
  EndTableCall();
  Damage();
  ASSERT_EQ(ReadRecord(5), 0);
  // The seek's lock finds the marker; the rebuild leaves the table's record where it was.
  EXPECT_EQ(IndexSeek(0, Key(Numbered(7))), kKeyFound);
  EXPECT_EQ(CurrentRecordNumber(), 5);
  EXPECT_EQ(std::string(WorkingRecord(CurrentTable()) + 1, 5), "K0004");
  ExpectSound();
}

// A rewrite in progress finds the index left mid-change when it takes the index's lock: the
// rebuild runs first, on record buffers of its own, and the write then puts this call's record,
// changed key and all, into the rebuilt index.
TEST_F(IndexSharingTest, ARewriteThatFindsAMarkedIndexWritesItsOwnRecordAfterTheRebuild) {
  EndTableCall();
  ASSERT_EQ(LockRecordForRewrite(3), 0);
  ASSERT_EQ(ReadRecord(3), 0);
  std::memcpy(WorkingRecord(CurrentTable()) + 1, "ZZZ", 3);
  Damage();  // another program died in the middle of changing the index, meanwhile
  ASSERT_EQ(WriteRecord(3), 0);
  EXPECT_EQ(std::string(WorkingRecord(CurrentTable()) + 1, 5), "ZZZ02");
  EXPECT_EQ(CurrentRecordNumber(), 3);
  EXPECT_EQ(VerifyIndex(0), 0);
  EXPECT_EQ(IndexSeek(0, Key(std::string("ZZZ02     "))), kKeyFound);
  EXPECT_EQ(IndexSeek(0, Key(Numbered(2))), kGreaterFound);
  EXPECT_EQ(Content("t.DBF").substr(Content("t.DBF").find("ZZZ02"), 5), "ZZZ02");
}

// A rewrite that changes a key and fails at any write never leaves changed pages without the
// marker: a write of the settling bytes cut short (the marker's zeros written, the new count
// not) puts it back, for changed pages under the old count would pass for unchanged with
// programs keeping pages.
TEST_F(IndexSharingTest, AKeyChangeFailingAtAnyWriteLeavesTheMarker) {
  bool completed = false;
  for (int32_t nth = 1; !completed && nth < 20; ++nth) {
    SCOPED_TRACE(nth);
    EndTableCall();
    ASSERT_EQ(ReadRecord(3), 0);
    WorkingRecord(CurrentTable())[1] = static_cast<char>('A' + nth);
    const std::string before = Content("T.NDX");
    FileFaults faults;
    faults.shortWriteAt = nth;
    SetFileFaults(faults);
    completed = WriteRecord(3) == 0;
    SetFileFaults(FileFaults{});
    const std::string after = Content("T.NDX");
    // Without the marker, nothing after it (the count, the pages) may have changed: only the
    // marker's own write was cut short.
    if (!completed && after.substr(kChangeMarkerOffset, 8) != kChangeMarker) {
      EXPECT_EQ(after.substr(kChangeCountOffset), before.substr(kChangeCountOffset));
    }
    EndTableCall();
    EXPECT_EQ(VerifyIndex(0), 0);
  }
  EXPECT_TRUE(completed);
}

// A build that fails at any write leaves a marked index, which the next call rebuilds.
TEST_F(IndexSharingTest, ABuildFailingAtAnyWriteIsCompletedByTheNextCall) {
  for (int32_t nth = 1; nth < 40; ++nth) {
    SCOPED_TRACE(nth);
    EndTableCall();
    FileFaults faults;
    faults.shortWriteAt = nth;
    SetFileFaults(faults);
    const int16_t built = RebuildIndexes(0);
    SetFileFaults(FileFaults{});
    EndTableCall();
    ExpectSound();
    if (built == 0) break;
  }
}

// A pack or removal fails at any write: the table is as it was or as it would be after, and the
// index, marked before the first record moved, agrees with it at the next call.
TEST_F(IndexSharingTest, APackOrRemovalFailingAtAnyWriteLeavesAnIndexThatAgrees) {
  for (int16_t (*run)() : {+[] { return PackTable(); }, +[] { return RemoveRecords(3, 5); }}) {
    bool completed = false;
    for (int32_t nth = 1; !completed && nth < 200; ++nth) {
      SCOPED_TRACE(nth);
      ASSERT_EQ(DeleteRecord(2), 0);
      ASSERT_EQ(DeleteRecord(9), 0);
      EndTableCall();
      FileFaults faults;
      faults.shortWriteAt = nth;
      SetFileFaults(faults);
      completed = run() == 0;
      SetFileFaults(FileFaults{});
      EndTableCall();
      EXPECT_EQ(VerifyIndex(0), 0);
      // (A marker cut short by the failing write is no marker: nothing had changed yet.)
      EXPECT_NE(Content("T.NDX").substr(kChangeMarkerOffset, 8), kChangeMarker);
      EndTableCall();
    }
    EXPECT_TRUE(completed);
  }
}

// Creating an index over an existing file rebuilds that very file (another program that has it
// open keeps working on the same one), whatever it held, a marker of its own included.
TEST_F(IndexSharingTest, CreatingOverAnExistingFileRebuildsItInPlace) {
  struct stat before;
  ASSERT_EQ(::stat("T.NDX", &before), 0);
  ASSERT_EQ(CloseIndex(0), 0);
  Damage();
  ASSERT_EQ(Create("t", "NAME"), 0);
  struct stat after;
  ASSERT_EQ(::stat("T.NDX", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  ExpectSound();
  ExpectRebuiltLikeTheFirstBuild();
}

// A pack that was killed half way left its journal, the table half moved and the index marked.
// Whatever this program does next with the table (an append, a write past the end by number, a
// read), it first puts the table back from the journal, then rebuilds the index from the table
// as put back, then does what it was asked. The pack may have died before the call, or while the
// call waited for a lock the pack held (POSIX: held on a descriptor of its own); a write by
// number past the end waits twice (its record, then the append position).
TEST_F(IndexSharingTest, APackThatDiedIsUndoneBeforeTheCallGoesOn) {
  constexpr int32_t kHeader = 65;
  constexpr int32_t kRecord = 11;
  const std::string table = Content("t.DBF");
  ASSERT_EQ(
      BeginTableJournal(call_.journal, engine.currentTable, CurrentTable(), kHeader + kRecord), 0);
  const std::string journal = Content("t.DBF-journal");
  ASSERT_EQ(EndTableJournal(call_.journal, engine.currentTable), 0);
  // Record 3 moved up onto record 2, and the index marked, as the pack does first.
  std::string torn = table;
  torn.replace(kHeader + kRecord, kRecord, table.substr(kHeader + 2 * kRecord, kRecord));
  std::string marked = clean_;
  marked.replace(kChangeMarkerOffset, kChangeMarkerSize, kChangeMarker);
  enum Access { kAppend, kPastTheEnd, kRead };
  struct Case {
    Access access;
    bool whileWaiting;
  };
  std::vector<Case> cases = {{kAppend, false}, {kPastTheEnd, false}, {kRead, false}};
#ifndef _WIN32
  cases.insert(cases.end(), {{kAppend, true}, {kPastTheEnd, true}, {kRead, true}});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.access) + (c.whileWaiting ? " while waiting" : " before"));
    ASSERT_EQ(CloseTable(), 0);
    Write("t.DBF", table);
    Write("T.NDX", clean_);
    ASSERT_GE(OpenTable("t", 0), 0);
    ASSERT_GE(OpenIndex("t", 0), 0);
    EndTableCall();
    const auto dieHalfWay = [&] {
      Write("t.DBF", torn);
      Write("t.DBF-journal", journal);
      Write("T.NDX", marked);
    };
    std::thread pack;
#ifndef _WIN32
    // A writer waits at the append position; a reader at the table's file byte.
    if (c.whileWaiting) {
      pack = testing::HoldLockThen(
          dir_.File("t.DBF"), c.access == kRead ? kLockAreaStart : kTableAppendLock, dieHalfWay);
    }
#endif
    if (!c.whileWaiting) dieHalfWay();
    const std::string added = Numbered(99);
    if (c.access == kRead) {
      EXPECT_EQ(ReadRecord(2), 0);
      EXPECT_EQ(std::string(WorkingRecord(CurrentTable()) + 1, kRecord - 1), Numbered(1));
    } else {
      std::memcpy(WorkingRecord(CurrentTable()) + 1, added.data(), added.size());
      EXPECT_EQ(WriteRecord(c.access == kAppend ? 0 : 41), 0);
    }
    if (pack.joinable()) pack.join();
    EndTableCall();
    EXPECT_FALSE(FileExists(dir_.File("t.DBF-journal").c_str()));
    const bool wrote = c.access != kRead;
    EXPECT_EQ(RecordCount(), wrote ? 41 : 40);
    EXPECT_EQ(Content("t.DBF")[0], table[0]);
    // Header bytes 16..27 hold the write's append mark while the table is open.
    std::string content = Content("t.DBF");
    if (wrote) content.replace(16, 12, 12, '\0');
    EXPECT_EQ(content.substr(8, table.size() - 9), table.substr(8, table.size() - 9));
    EXPECT_EQ(VerifyIndex(0), 0);
    EXPECT_EQ(IndexSeek(0, Key(Numbered(1))), kKeyFound);
    if (wrote) {
      EXPECT_EQ(IndexSeek(0, Key(added)), kKeyFound);
    }
    EndTableCall();
  }
}

}  // namespace
}  // namespace tarnwick
