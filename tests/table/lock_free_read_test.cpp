// Seeks, skips and go-tos without locks, in real processes: a reader that seeks and skips along
// an index while writers append keys into the same index (page splits among them) and are killed
// in the middle of their changes, at a store into the change record. No read that stood may
// answer what the files never held: every key seeked is found, on the record that holds it, and
// every skip lands on the next key in order.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <cstring>

#include "index/index_sharing.h"
#include "storage/change_record.h"
#include "storage/file_layer.h"
#include "table/lock_free_read.h"
#include "table/record_storage.h"
#include "table/table_fixture.h"
#include "test_support.h"

namespace tarnwick::testing {
namespace {

constexpr int kKeys = 400;

std::string Key(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "K%05d    ", n * 2);  // the field's whole 10 characters
  return text;
}

// The reader's answers: its wrong reads, and how many reads stood without locks.
struct ReaderFigures {
  int64_t wrong = 0;
  int64_t accepted = 0;
  int64_t refused = 0;
};

class LockFreeReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_.Call({"33", "t", "1", "NAME,C,10", "0"}), "1");
    ASSERT_EQ(host_.Call({"31", "t", "NAME", "0", "0"}), "1");
    for (int n = 0; n < kKeys; ++n) {
      ASSERT_EQ(host_.Call({"30", "", "0", "NAME," + Key(n)}), "0");
    }
    ASSERT_EQ(host_.Call({"2"}), "0");
    ASSERT_EQ(host_.Call({"1"}), "0");
  }

  // Seeks every key, then skips from each found key to the next: each answer is checked
  // against the keys the table held from the start (a writer's keys lie between them, odd).
  ReaderFigures Read(int rounds) {
    ReaderFigures figures;
    if (host_.Call({"3", "t"}) != "1" || host_.Call({"7", "t"}) != "1") {
      figures.wrong = -1;
      return figures;
    }
    const LockFreeFigures before = LockFreeReadFigures();
    for (int round = 0; round < rounds; ++round) {
      for (int n = 0; n < kKeys; ++n) {
        const std::string key = Key((n * 37 + round) % kKeys);
        if (host_.Call({"13", key}) != "0" ||
            host_.Call({"26", "NAME"}).substr(0, 6) != key.substr(0, 6)) {
          ++figures.wrong;
          continue;
        }
        const int at = std::atoi(key.c_str() + 1);
        if (at == 2 * (kKeys - 1)) continue;
        if (host_.Call({"14", "1"}) != "0") {
          ++figures.wrong;
          continue;
        }
        // The next key in order is the next even one, or a writer's (odd) key between.
        const std::string next = host_.Call({"26", "NAME"}).substr(0, 6);
        const int reached = std::atoi(next.c_str() + 1);
        if (next[0] != 'K' || (reached != at + 1 && reached != at + 2)) {
          ++figures.wrong;
        }
      }
    }
    const LockFreeFigures after = LockFreeReadFigures();
    figures.accepted = after.accepted - before.accepted;
    figures.refused = after.refused - before.refused;
    return figures;
  }

  // A writer killed at its `store`th store into the change record: it appends odd keys, each
  // between two of the reader's, until it dies.
  void WriteUntilKilled(int32_t store, int first) {
    if (host_.Call({"3", "t"}) != "1" || host_.Call({"7", "t"}) != "1") _exit(2);
    KillAtNthChangeStore(store);
    for (int k = 0; k < 10000; ++k) {
      char key[16];
      std::snprintf(key, sizeof key, "K%05d", ((first + k * 7) % kKeys) * 2 + 1);
      if (host_.Call({"30", "", "0", std::string("NAME,") + key}) != "0") _exit(3);
    }
    _exit(0);
  }

  TempDir dir_;
  EngineHost host_;
};

TEST_F(LockFreeReadTest, NoTornReadStandsWhileWritersDie) {
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    ::close(pipes[0]);
    const ReaderFigures figures = Read(12);
    const ssize_t wrote = ::write(pipes[1], &figures, sizeof figures);
    _exit(wrote == sizeof figures ? 0 : 1);
  }
  ::close(pipes[1]);
  // Writers one after another, each killed at another store (an append moves the table's
  // counters and the index's: begun, begun, then ended, ended).
  int killed = 0;
  for (int writer = 0; writer < 24; ++writer) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) WriteUntilKilled(5 + writer * 7, writer * 13);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killed;
    usleep(2000);
  }
  ReaderFigures figures;
  ASSERT_EQ(::read(pipes[0], &figures, sizeof figures), static_cast<ssize_t>(sizeof figures));
  ::close(pipes[0]);
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::printf("lock-free reads: %lld stood, %lld made again; %lld wrong; %d writers killed\n",
              static_cast<long long>(figures.accepted), static_cast<long long>(figures.refused),
              static_cast<long long>(figures.wrong), killed);
  EXPECT_EQ(figures.wrong, 0);
  if (ChangeRecordForcedOff()) {
    EXPECT_EQ(figures.accepted + figures.refused, 0);
  } else {
    EXPECT_GT(figures.accepted, 0);
  }
  EXPECT_EQ(killed, 24);
  // Whatever the writers left, the next program finds the table and index sound.
  ASSERT_EQ(host_.Call({"3", "t"}), "1");
  ASSERT_EQ(host_.Call({"7", "t"}), "1");
  EXPECT_EQ(host_.Call({"34", "1"}), "0");
}

// Another program rewrites two records while a read without locks is between them: the attempt
// that saw the first record before and the second after does not stand, and the read is made
// again, under the locks, on what the file holds now. A read met by no change stands at once.
TEST_F(TableTest, AReadThatAChangeCrossedIsMadeAgain) {
  Write("t.dbf", TableBytes(LetterFields(), LetterRecords("   ")));
  ASSERT_EQ(OpenTable("t", 0), 0);
  ASSERT_EQ(ReadRecord(1), 0);
  ASSERT_GE(RecordCount(), 0);
  EndTableCall();
  for (const bool crossed : {false, true}) {
    SCOPED_TRACE(crossed ? "crossed" : "alone");
    const LockFreeFigures before = LockFreeReadFigures();
    int attempts = 0;
    std::string first;
    std::string second;
    const int16_t answer = ReadWithoutLocks(call_, 0, [&] {
      ++attempts;
      if (ReadRecord(1) != 0) return int16_t{-1};
      first = FieldString(0);
      if (crossed && attempts == 1) {
        const pid_t child = fork();
        if (child == 0) {
          EndTableCall();
          for (int32_t n : {1, 2}) {
            ReadRecord(n);
            std::memcpy(WorkingRecord(CurrentTable()) + 1, "NEW", 3);
            if (WriteRecord(n) != 0) _exit(1);
          }
          EndTableCall();
          _exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
          return int16_t{-1};
        }
      }
      if (ReadRecord(2) != 0) return int16_t{-1};
      second = FieldString(0);
      return int16_t{0};
    });
    EndTableCall();
    EXPECT_EQ(answer, 0);
    const LockFreeFigures after = LockFreeReadFigures();
    if (ChangeRecordForcedOff()) {
      // Every read under the locks, once.
      EXPECT_EQ(attempts, 1);
      EXPECT_EQ(after.accepted + after.refused, before.accepted + before.refused);
      continue;
    }
    EXPECT_EQ(attempts, crossed ? 2 : 1);
    // Once the counters moved, nothing is trusted until a locked call proves it again: the read
    // is made again under the locks.
    EXPECT_EQ(after.accepted - before.accepted, crossed ? 0 : 1);
    EXPECT_EQ(after.refused - before.refused, crossed ? 1 : 0);
    EXPECT_EQ(first, crossed ? "NEW " : "A   ");
    EXPECT_EQ(second, crossed ? "NEW " : "B   ");
  }
}

// A table whose memo file is open reads without locks as well: its seeks and go-tos stand, and a
// memo that another program rewrote meanwhile is read as it now is (the rewrite took new blocks
// and moved the table's counters with the record that points to them).
TEST(LockFreeMemoTest, ATableWithItsMemoFileOpenReadsWithoutLocks) {
  TempDir dir;
  EngineHost host;
  ASSERT_EQ(host.Call({"33", "m", "2", "NAME,C,10,NOTES,M", "0"}), "1");
  ASSERT_EQ(host.Call({"31", "m", "NAME", "0", "0"}), "1");
  for (int n = 1; n <= 50; ++n)
    ASSERT_EQ(host.Call({"30", "", "0", "NAME," + Key(n)}), "0");
  ASSERT_EQ(host.Call({"10", "7"}), "0");
  ASSERT_EQ(host.Call({"25", "NOTES", "old"}), "3");
  ASSERT_EQ(host.Call({"6"}), "0");
  OtherProgram writer([&] {
    if (host.Call({"3", "m"}) != "1" || host.Call({"10", "7"}) != "0" ||
        host.Call({"25", "NOTES", "new text"}) != "8" || host.Call({"6"}) != "0") {
      return 3;
    }
    return 0;
  });
  ASSERT_TRUE(writer.started());
  ASSERT_EQ(host.Call({"3", "m"}), "1");
  ASSERT_EQ(host.Call({"7", "m"}), "1");
  ASSERT_EQ(host.Call({"10", "7"}), "0");
  ASSERT_EQ(host.Call({"24", "NOTES"}), "old");  // the memo file is open from here on
  const LockFreeFigures before = LockFreeReadFigures();
  for (int n = 1; n <= 50; ++n) {
    ASSERT_EQ(host.Call({"13", Key(n)}), "0");
    ASSERT_EQ(host.Call({"26", "NAME"}).substr(0, 6), Key(n).substr(0, 6));
  }
  const LockFreeFigures after = LockFreeReadFigures();
  if (ChangeRecordForcedOff()) {
    EXPECT_EQ(after.accepted, before.accepted);
  } else {
    // Every seek but the first, which proves the index under its lock.
    EXPECT_GE(after.accepted - before.accepted, 49);
  }
  ASSERT_EQ(writer.RunAndWait(), 0);
  ASSERT_EQ(host.Call({"13", Key(7)}), "0");
  EXPECT_EQ(host.Call({"21"}), "7");
  EXPECT_EQ(host.Call({"24", "NOTES"}), "new text");
  ASSERT_EQ(host.Call({"10", "7"}), "0");
  EXPECT_EQ(host.Call({"24", "NOTES"}), "new text");
}

// An append whose index write fails stands (its count reached the disk) and leaves the index
// marked for the next call to rebuild. A seek after it, in the same program, must find the new
// record: the marked index is not read without locks, whatever the change record says of it.
TEST(LockFreeMarkedIndexTest, AnIndexLeftMarkedByThisProgramIsNotReadWithoutLocks) {
  bool marked = false;
  for (int32_t nth = 1; nth <= 8; ++nth) {
    SCOPED_TRACE(nth);
    TempDir dir;
    EngineHost host;
    ASSERT_EQ(host.Call({"33", "t", "1", "NAME,C,10", "0"}), "1");
    ASSERT_EQ(host.Call({"31", "t", "NAME", "0", "0"}), "1");
    for (int n = 0; n < 40; ++n)
      ASSERT_EQ(host.Call({"30", "", "0", "NAME," + Key(n)}), "0");
    // The index's header proven under its lock, then trusted.
    ASSERT_EQ(host.Call({"13", Key(5)}), "0");
    ASSERT_EQ(host.Call({"13", Key(6)}), "0");
    // After every key: its entry lies late in its leaf, past what a write cut short keeps.
    const std::string added = "K99999    ";
    FileFaults faults;
    faults.shortWriteAt = nth;
    SetFileFaults(faults);
    const std::string appended = host.Call({"30", "", "0", "NAME," + added});
    SetFileFaults(FileFaults{});
    if (appended != "0") continue;
    ASSERT_EQ(host.Call({"19"}), "41");
    const std::string index = ReadFileBytes(dir.File("T.NDX"));
    ASSERT_GE(index.size(), 512u);
    if (index.compare(kChangeMarkerOffset, kChangeMarkerSize, kChangeMarker) == 0) marked = true;
    EXPECT_EQ(host.Call({"13", added}), "0");
    EXPECT_EQ(host.Call({"21"}), "41");
    EXPECT_EQ(host.Call({"34", "1"}), "0");
  }
  EXPECT_TRUE(marked);
}

}  // namespace
}  // namespace tarnwick::testing

#endif
