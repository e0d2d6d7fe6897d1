// The change record beside an open table: its life from the first open to the last close, what a
// stale, damaged or foreign one costs (never a wrong answer), the switch that forces it off, the
// program that may not write without it, and a writer killed in the middle of a change.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "storage/change_record.h"
#include "table/record_storage.h"
#include "table/table_fixture.h"
#include "table/table_locks.h"
#include "util/byte_order.h"

namespace tarnwick::testing {
namespace {

constexpr int64_t kPresence = int64_t{1} << 31;

// The counters of the table's entry, read from the file as any program could.
struct TableCounts {
  uint64_t begun;
  uint64_t ended;
  uint64_t structureBegun;
  uint64_t structureEnded;
};

class ChangeRecordTest : public TableTest {
 protected:
  void SetUp() override {
    unsetenv("TARNWICK_SHM");
    TableTest::SetUp();
    Write("t.dbf", TableBytes(LetterFields(), LetterRecords("   ")));
  }
  void TearDown() override {
    TableTest::TearDown();
    unsetenv("TARNWICK_SHM");
    if (held_ >= 0) ::close(held_);
  }
  std::string Record() const { return dir_.File("t.dbf-shm"); }
  bool RecordExists() const {
    struct stat info;
    return ::lstat(Record().c_str(), &info) == 0;
  }
  // Another program attached to the record: its presence byte held shared on a descriptor of
  // the test's own, until the test ends or lets go.
  void HoldPresence() {
    held_ = ::open(Record().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held_, 0);
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kPresence;
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(held_, F_OFD_SETLK, &lock), 0);
  }
  // Whether a program attaching now would be the first: the presence byte taken exclusively
  // without waiting.
  bool FirstToAttach() const {
    const int file = ::open(Record().c_str(), O_RDWR | O_CLOEXEC);
    if (file < 0) return false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kPresence;
    lock.l_len = 1;
    const bool first = ::fcntl(file, F_OFD_SETLK, &lock) == 0;
    ::close(file);
    return first;
  }
  void LetPresenceGo() {
    ::close(held_);
    held_ = -1;
  }
  TableCounts Counts() const {
    const std::string bytes = ReadFileBytes(Record());
    EXPECT_GE(bytes.size(), 128u);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    return {LoadU64(p + 80), LoadU64(p + 88), LoadU64(p + 96), LoadU64(p + 104)};
  }
  // The table file written as a program that knows nothing of the record would write it.
  void WriteUntold(const std::string& bytes) {
    const int file = ::open(dir_.File("t.dbf").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(file);
  }
  // A record read and the count taken once, so that whatever this program may trust it has seen.
  void LookAround() {
    ASSERT_EQ(ReadRecord(1), 0);
    ASSERT_GE(RecordCount(), 0);
    EndTableCall();
  }
  int32_t AppendOne(const char* name) {
    ReadRecord(0);
    std::memcpy(WorkingRecord(CurrentTable()) + 1, name, std::strlen(name));
    const int16_t written = WriteRecord(0);
    EndTableCall();
    return written;
  }

  int held_ = -1;
};

// The first open lays the record out; the last close deletes it, so a folder of closed tables
// holds only the table's own files. While another program is attached, a close leaves it.
TEST_F(ChangeRecordTest, TheRecordLivesFromTheFirstOpenToTheLastClose) {
  for (const bool another : {false, true}) {
    SCOPED_TRACE(another ? "another program attached" : "alone");
    ASSERT_EQ(OpenTable("t", 0), 0);
    EndTableCall();
    ASSERT_TRUE(RecordExists());
    const std::string bytes = ReadFileBytes(Record());
    ASSERT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(bytes.substr(0, 8), "TWCHANGE");
    struct stat table;
    ASSERT_EQ(::stat(dir_.File("t.dbf").c_str(), &table), 0);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(LoadU64(p + 64), static_cast<uint64_t>(table.st_dev));
    EXPECT_EQ(LoadU64(p + 72), static_cast<uint64_t>(table.st_ino));
    if (another) HoldPresence();
    ASSERT_EQ(CloseTable(), 0);
    EndTableCall();
    EXPECT_EQ(RecordExists(), another);
    if (another) {
      LetPresenceGo();
      ASSERT_EQ(OpenTable("t", 0), 0);
      ASSERT_EQ(CloseTable(), 0);
      EndTableCall();
      EXPECT_FALSE(RecordExists());
    }
  }
}

// Every change this program makes moves the table's counters, whole-table work its structure
// pair too, and leaves them settled.
TEST_F(ChangeRecordTest, WritesMoveTheCountersAndLeaveThemSettled) {
  ASSERT_EQ(OpenTable("t", 0), 0);
  EndTableCall();
  const TableCounts before = Counts();
  ASSERT_EQ(AppendOne("NEW"), 0);
  TableCounts after = Counts();
  EXPECT_EQ(after.begun, before.begun + 1);
  EXPECT_EQ(after.ended, after.begun);
  EXPECT_EQ(after.structureBegun, before.structureBegun);
  ASSERT_EQ(DeleteRecord(2), 0);
  ASSERT_EQ(PackTable(), 0);
  EndTableCall();
  after = Counts();
  EXPECT_EQ(after.ended, after.begun);
  EXPECT_EQ(after.structureBegun, before.structureBegun + 1);
  EXPECT_EQ(after.structureEnded, after.structureBegun);
  EXPECT_EQ(RecordCount(), 3);
}

// A record left behind by a program that died, scribbled on while the table was closed, or laid
// out for another file: the first open lays it out anew, and what it held never counts.
TEST_F(ChangeRecordTest, AStaleOrDamagedRecordIsLaidOutAnew) {
  std::string foreign(4096, '\0');
  std::memcpy(foreign.data(), "TWCHANGE", 8);
  foreign[8] = 1;
  foreign[12] = 32;
  foreign[32] = 1;
  foreign[64] = 7;  // another device and inode, counters settled at 5
  foreign[72] = 9;
  foreign[80] = foreign[88] = 5;
  const std::string cases[] = {std::string(100, '\xAB'), std::string(4096, '\xFF'), foreign};
  for (const std::string& left : cases) {
    SCOPED_TRACE(left.size());
    WriteFileBytes(Record(), left);
    ASSERT_EQ(OpenTable("t", 0), 0);
    LookAround();
    const std::string bytes = ReadFileBytes(Record());
    EXPECT_EQ(bytes.substr(0, 8), "TWCHANGE");
    // Counted from nothing: an open whose size check repairs nothing is no change.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(LoadU64(p + 80), 0u);
    EXPECT_EQ(LoadU64(p + 88), 0u);
    // A program forked from this one is another program with the record mapped: its append is
    // counted here at once.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(AppendOne("KID") == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(RecordCount(), 4);
    EndTableCall();
    ASSERT_EQ(CloseTable(), 0);
    EndTableCall();
    Write("t.dbf", TableBytes(LetterFields(), LetterRecords("   ")));
  }
}

// The table replaced under a record another program still holds: the record speaks of the old
// file, so the program that opens the new one neither trusts it nor tells it anything, and
// follows what happens to the new file as the files say.
TEST_F(ChangeRecordTest, ATableReplacedUnderItsRecordIsNotTrusted) {
  ASSERT_EQ(OpenTable("t", 0), 0);
  EndTableCall();
  HoldPresence();
  ASSERT_EQ(CloseTable(), 0);
  EndTableCall();
  const std::string replacement = TableBytes(LetterFields(), LetterRecords("    "));
  WriteFileBytes(dir_.File("new.dbf"), replacement);
  ASSERT_EQ(::rename(dir_.File("new.dbf").c_str(), dir_.File("t.dbf").c_str()), 0);
  const std::string old = ReadFileBytes(Record());
  ASSERT_EQ(OpenTable("t", 0), 0);
  LookAround();
  EXPECT_EQ(RecordCount(), 4);
  EndTableCall();
  WriteUntold(TableBytes(LetterFields(), LetterRecords("      ")));
  EXPECT_EQ(RecordCount(), 6);
  ASSERT_EQ(AppendOne("SIX"), 0);
  EXPECT_EQ(RecordCount(), 7);
  EndTableCall();
  // The old file's record is as the other program left it.
  EXPECT_EQ(ReadFileBytes(Record()).substr(0, 128), old.substr(0, 128));
  // When the other program is gone, this one still holds the record's presence: a program that
  // opens the new file now is not the first and cannot lay the record out for it and trust it
  // while this one writes untold.
  LetPresenceGo();
  EXPECT_FALSE(FirstToAttach());
  ASSERT_EQ(CloseTable(), 0);
  EndTableCall();
  EXPECT_FALSE(RecordExists());
}

// Forced off, a program trusts nothing (an untold change is seen at once) and still tells every
// change it makes.
TEST_F(ChangeRecordTest, ForcedOffTrustsNothingAndStillTells) {
  setenv("TARNWICK_SHM", "off", 1);
  ASSERT_EQ(OpenTable("t", 0), 0);
  LookAround();
  ASSERT_TRUE(RecordExists());
  WriteUntold(TableBytes(LetterFields(), LetterRecords("     ")));
  EXPECT_EQ(RecordCount(), 5);
  EndTableCall();
  const TableCounts before = Counts();
  ASSERT_EQ(AppendOne("NEW"), 0);
  EXPECT_EQ(Counts().begun, before.begun + 1);
  EXPECT_EQ(Counts().ended, before.ended + 1);
  EXPECT_EQ(RecordCount(), 6);
}

// A program that may write the table but cannot write its record (here: something that is no
// file lies under the record's name) would change the table behind the others' backs: its
// writes fail with -160, its reads go on. A read-only open needs no record.
TEST_F(ChangeRecordTest, NoWriteWithoutARecordToTell) {
  ASSERT_EQ(::mkdir(Record().c_str(), 0755), 0);
  const std::string table = Content("t.dbf");
  for (const int16_t readOnly : {0, 1}) {
    SCOPED_TRACE(readOnly);
    ASSERT_EQ(OpenTable("t", readOnly), 0);
    ASSERT_EQ(ReadRecord(2), 0);
    EXPECT_EQ(FieldString(0), "B   ");
    EXPECT_EQ(AppendOne("NEW"), -1);
    EXPECT_EQ(engine.lastError, kWriteFailed);
    EXPECT_EQ(DeleteRecord(1), -1);
    EndTableCall();
    EXPECT_EQ(Content("t.dbf"), table);
    ASSERT_EQ(CloseTable(), 0);
    EndTableCall();
  }
  ::rmdir(Record().c_str());
}

// A writer killed at a store into the record: before its change began, nothing was written and
// the counters still say so; after it began, the change stays in progress, nobody trusts the
// table, and every answer comes from the files, until whole-table work settles the counters.
TEST_F(ChangeRecordTest, AWriterKilledInItsChangeLeavesItInProgress) {
  for (const int32_t store : {1, 2}) {
    SCOPED_TRACE(store);
    ASSERT_EQ(OpenTable("t", 0), 0);
    LookAround();
    const TableCounts before = Counts();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KillAtNthChangeStore(store);
      AppendOne("KID");
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const TableCounts after = Counts();
    const int32_t count = store == 1 ? 3 : 4;
    EXPECT_EQ(after.begun, before.begun + (store == 1 ? 0 : 1));
    EXPECT_EQ(after.ended, before.ended);
    EXPECT_EQ(RecordCount(), count);
    EndTableCall();
    // Still in progress: an untold change is seen.
    if (store == 2) {
      std::string bytes = Content("t.dbf");
      WriteUntold(bytes.substr(0, bytes.size() - 1) + " FIVE\x1A");
      EXPECT_EQ(RecordCount(), 5);
      EndTableCall();
      ASSERT_EQ(PackTable(), 0);
      EndTableCall();
      const TableCounts settled = Counts();
      EXPECT_EQ(settled.ended, settled.begun);
      EXPECT_EQ(settled.structureEnded, settled.structureBegun);
      EXPECT_EQ(RecordCount(), 5);
    }
    EndTableCall();
    ASSERT_EQ(CloseTable(), 0);
    EndTableCall();
    Write("t.dbf", TableBytes(LetterFields(), LetterRecords("   ")));
  }
}

}  // namespace
}  // namespace tarnwick::testing

#endif
