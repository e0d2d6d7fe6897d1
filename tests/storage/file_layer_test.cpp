/*
 * Runs the file layer on real files in a temporary folder and compares return codes,
 * engine.lastError and the bytes left on disk. A base fixture saves the global engine state,
 * disarms injected faults after a test and puts the state back; a derived fixture adds a started
 * host for the checks on gDBROFileTable. The usual path is to open a handle, act on it, close it
 * and read the content back by name. Faults and flush counts live outside the handles, so tests
 * arm a fault just before the calls it should hit and compare counts with a value taken
 * beforehand.
 */
#include "storage/file_layer.h"
#include "storage/file_locks.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/engine_variables.h"
#include "test_support.h"
#include "util/error_code.h"

namespace tarnwick {
namespace {

using ::tarnwick::testing::EngineHost;
using ::tarnwick::testing::ReadFileBytes;
using ::tarnwick::testing::TempDir;
using ::tarnwick::testing::WriteFileBytes;

// stat follows symbolic links, so a link pointing nowhere counts as missing. A failure of stat for
// another reason, such as a missing parent folder, also reads as absence.
bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

class FileLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = engine;
    // Tests compare lastError with exact codes, so an error left by earlier code must not leak in.
    engine.lastError = kSuccess;
  }
  void TearDown() override {
    // Faults are not part of EngineState, so restoring saved_ would not disarm one that a test
    // left unspent; it would then hit the next test.
    SetFileFaults(FileFaults{});
    static_cast<EngineState&>(engine) = saved_;
  }
  // Opens `name` holding `content` for reading and writing.
  FileHandle OpenWith(const std::string& name, const std::string& content, int16_t readOnly = 0) {
    // The file must exist before FileOpen, which does not create one. The caller owns the handle
    // and closes it; a failed open gives a negative handle, which is why callers assert on it
    // first.
    WriteFileBytes(dir_.File(name), content);
    return FileOpen(dir_.File(name).c_str(), readOnly);
  }
  std::string Content(const std::string& name) { return ReadFileBytes(dir_.File(name)); }

  TempDir dir_;
  EngineState saved_;
  CallLocks locks_;
};

TEST_F(FileLayerTest, OpenDataFileModesAndCodes) {
  struct Case {
    const char* what;
    int16_t mode;
    int16_t readOnly;
    bool existing;
    int16_t error;             // kSuccess: a handle is expected
    // An empty string and nullptr mean different things here: "" expects a file of zero bytes,
    // nullptr expects no file at all.
    const char* contentAfter;  // nullptr: no file afterwards
  };
  // Each row gives mode, readOnly, whether the file exists beforehand, the expected code and the
  // content afterwards. Creating with readOnly set fails with kWriteFailed before the disk is
  // touched: "create new read-only" leaves no file, and "replace read-only" leaves "old" in place.
  const Case cases[] = {
      {"open existing", kOpenExisting, 0, true, kSuccess, "old"},
      {"open existing read-only", kOpenExisting, 1, true, kSuccess, "old"},
      {"open missing", kOpenExisting, 0, false, kCannotOpen, nullptr},
      {"unknown mode opens", 7, 0, true, kSuccess, "old"},
      {"unknown mode, missing", 7, 0, false, kCannotOpen, nullptr},
      {"create new", kCreateNew, 0, false, kSuccess, ""},
      {"create new over existing", kCreateNew, 0, true, kCannotCreate, "old"},
      {"replace existing", kCreateOrReplace, 0, true, kSuccess, ""},
      {"replace missing", kCreateOrReplace, 0, false, kSuccess, ""},
      {"create new read-only", kCreateNew, 1, false, kWriteFailed, nullptr},
      {"replace read-only", kCreateOrReplace, 1, true, kWriteFailed, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one path, so the file of the previous row has to go first. The result of
    // unlink is ignored because the file may well not be there.
    std::string path = dir_.File("t.dbf");
    ::unlink(path.c_str());
    if (c.existing) WriteFileBytes(path, "old");
    // Clearing the code in every turn keeps a failing row from lending its code to the next one,
    // and lets the success rows prove that opening sets no error.
    engine.lastError = kSuccess;
    FileHandle handle = OpenDataFile(path.c_str(), c.mode, c.readOnly);
    if (c.error == kSuccess) {
      EXPECT_GE(handle, 0);
      EXPECT_EQ(engine.lastError, kSuccess);
      EXPECT_EQ(FileClose(handle), kSuccess);
    } else {
      EXPECT_EQ(handle, kNoFile);
      EXPECT_EQ(engine.lastError, c.error);
    }
    if (c.contentAfter == nullptr) {
      EXPECT_FALSE(Exists(path));
    } else {
      EXPECT_EQ(ReadFileBytes(path), c.contentAfter);
    }
  }
}

TEST_F(FileLayerTest, CreateFailuresAnswerCannotCreate) {
  std::string inMissingFolder = dir_.File("missing/t.dbf");
  // Both creating modes must report kCannotCreate when the parent folder is missing; kCannotOpen
  // belongs to opening existing files.
  for (int16_t mode : {kCreateNew, kCreateOrReplace}) {
    engine.lastError = kSuccess;
    EXPECT_EQ(OpenDataFile(inMissingFolder.c_str(), mode, 0), kNoFile);
    EXPECT_EQ(engine.lastError, kCannotCreate);
  }
}

TEST_F(FileLayerTest, OnlyRegularFilesOpen) {
  ASSERT_EQ(::mkdir(dir_.File("folder").c_str(), 0777), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, so an open that waited for
  // one would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo(dir_.File("pipe").c_str(), 0666), 0);
  for (const char* name : {"folder", "pipe"}) {
    SCOPED_TRACE(name);
    std::string path = dir_.File(name);
    for (int16_t readOnly : {0, 1})
      EXPECT_EQ(FileOpen(path.c_str(), readOnly), kNoFile);
    engine.lastError = kSuccess;
    EXPECT_EQ(OpenDataFile(path.c_str(), kOpenExisting, 0), kNoFile);
    EXPECT_EQ(engine.lastError, kCannotOpen);
    // The name is taken, if only by a folder or pipe, so creating fails as it does over an
    // ordinary file. The object itself must survive the attempt.
    EXPECT_EQ(OpenDataFile(path.c_str(), kCreateNew, 0), kNoFile);
    EXPECT_EQ(engine.lastError, kCannotCreate);
    EXPECT_TRUE(Exists(path));
  }
}

TEST_F(FileLayerTest, CreateEmptyTruncatesAndDeleteRemoves) {
  std::string path = dir_.File("x.ndx");
  WriteFileBytes(path, "content");
  EXPECT_EQ(FileCreateEmpty(path.c_str()), 0);
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(Content("x.ndx"), "");
  EXPECT_EQ(FileDelete(path.c_str()), 0);
  EXPECT_FALSE(Exists(path));
  // The file is already gone, so a second delete has to report failure rather than pass silently.
  EXPECT_NE(FileDelete(path.c_str()), 0);
  EXPECT_EQ(FileCreateEmpty(dir_.File("missing/x.ndx").c_str()), -1);
}

// A scratch file is only ever made new: an existing file, or a symbolic link under the name
// (even one pointing nowhere), is never opened or written through.
TEST_F(FileLayerTest, CreateExclusiveMakesOnlyNewFiles) {
  const std::string path = dir_.File("scratch.tmp");
  const FileHandle handle = FileCreateExclusive(path.c_str());
  ASSERT_GE(handle, 0);
  EXPECT_EQ(FileWriteAt(handle, 0, "abc", 3), 3);
  EXPECT_EQ(FileClose(handle), kSuccess);
  EXPECT_EQ(Content("scratch.tmp"), "abc");
  EXPECT_EQ(FileCreateExclusive(path.c_str()), kNoFile);
  EXPECT_EQ(Content("scratch.tmp"), "abc");

  const std::string target = dir_.File("target");
  const std::string link = dir_.File("link.tmp");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(FileCreateExclusive(link.c_str()), kNoFile);
  // Exists asks about the target, not the link: had the create followed the link, the target would
  // now be there.
  EXPECT_FALSE(Exists(target));
  EXPECT_EQ(FileCreateExclusive(dir_.File("missing/x.tmp").c_str()), kNoFile);
}

TEST_F(FileLayerTest, ReadOnlyHandleRefusesWrites) {
  FileHandle handle = OpenWith("r.dbf", "abcdef", 1);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(FileWriteAt(handle, 0, "xy", 2), -1);
  char buffer[8] = {};
  // Asking for 8 bytes of a 6-byte file is no error: the result is the count actually read, and
  // only those 6 bytes are compared.
  EXPECT_EQ(FileReadAt(handle, 0, buffer, 8), 6);
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
  EXPECT_EQ(FileClose(handle), kSuccess);
  EXPECT_EQ(Content("r.dbf"), "abcdef");
}

TEST_F(FileLayerTest, ReadsUpToCountAndZeroAtEnd) {
  // The file is larger than the buffer, so reading it takes two calls: 65,535 bytes, then the
  // remaining 4,465. At offset 69,998 only 2 of 10 requested bytes are left. At or past the end
  // the answer is 0, while a negative offset is an error and answers -1.
  std::string big(70000, 'q');
  FileHandle handle = OpenWith("big.dbt", big);
  ASSERT_GE(handle, 0);
  std::vector<char> buffer(65535);
  EXPECT_EQ(FileReadAt(handle, 0, buffer.data(), 65535), 65535);
  EXPECT_EQ(FileReadAt(handle, 65535, buffer.data(), 65535), 70000 - 65535);
  EXPECT_EQ(FileReadAt(handle, 70000, buffer.data(), 10), 0);
  EXPECT_EQ(FileReadAt(handle, 69998, buffer.data(), 10), 2);
  EXPECT_EQ(FileReadAt(handle, 80000, buffer.data(), 10), 0);
  EXPECT_EQ(FileReadAt(handle, -1, buffer.data(), 10), -1);
  EXPECT_EQ(FileClose(handle), kSuccess);
}

TEST_F(FileLayerTest, SizeAndSetSize) {
  FileHandle handle = OpenWith("z.dbf", "abcdef");
  ASSERT_GE(handle, 0);
  EXPECT_EQ(FileSize(handle), 6);
  EXPECT_EQ(FileSetSize(handle, 10), 0);
  EXPECT_EQ(FileSize(handle), 10);
  // The explicit length 10 is needed: built from the literal alone, the string would stop at the
  // first zero byte and hide the padding.
  EXPECT_EQ(Content("z.dbf"), std::string("abcdef\0\0\0\0", 10));
  EXPECT_EQ(FileSetSize(handle, 3), 0);
  EXPECT_EQ(Content("z.dbf"), "abc");
  EXPECT_NE(FileSetSize(handle, -1), 0);
  EXPECT_EQ(FileClose(handle), kSuccess);
  // FileClose leaves the caller's variable unchanged, so the old number is still passed here; size
  // calls on it must fail instead of reporting a stale value.
  EXPECT_EQ(FileSize(handle), -1);
  EXPECT_NE(FileSetSize(handle, 5), 0);
}

TEST_F(FileLayerTest, ReadsAndWritesAtOffsets) {
  FileHandle handle = OpenWith("p.dbf", "0123456789");
  ASSERT_GE(handle, 0);
  // Bytes 5 to 7 change, giving "01234xyz89". The later write at 12 leaves bytes 10 and 11 as the
  // gap, so the file ends up 13 bytes long.
  EXPECT_EQ(FileWriteAt(handle, 5, "xyz", 3), 3);
  EXPECT_EQ(FileWriteAt(handle, 12, "E", 1), 1);  // past the end: the gap reads as zeros
  char buffer[3];
  EXPECT_EQ(FileReadAt(handle, 4, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "4xy");
  EXPECT_EQ(FileWriteAt(handle, -1, "x", 1), -1);
  EXPECT_EQ(FileClose(handle), kSuccess);
  EXPECT_EQ(Content("p.dbf"), std::string("01234xyz89\0\0E", 13));
}

TEST_F(FileLayerTest, EveryWriteIsFlushed) {
  FileHandle handle = OpenWith("w.dbf", "");
  ASSERT_GE(handle, 0);
  // Only the difference is compared, so flushes from opening or from earlier tests do not matter.
  // The second reading comes before FileClose, which flushes a read-write file once more.
  int64_t before = FileFlushCount();
  EXPECT_EQ(FileWriteAt(handle, 0, "abc", 3), 3);
  EXPECT_EQ(FileWriteAt(handle, 3, "def", 3), 3);
  EXPECT_EQ(FileFlushCount(), before + 2);
  EXPECT_EQ(FileClose(handle), kSuccess);
}

TEST_F(FileLayerTest, InjectedFaultsAnswerMinusOne) {
  struct Case {
    const char* what;
    // The fields select, in order, the write, read and flush to fail, counted from 1 for the next
    // such call; 0 injects nothing.
    FileFaults faults;
    bool read;
  };
  const Case cases[] = {
      {"short write", {1, 0, 0}, false},
      {"failed flush", {0, 0, 1}, false},
      {"failed read", {0, 1, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileHandle handle = OpenWith("f.dbf", "0123456789");
    ASSERT_GE(handle, 0);
    // Arming comes after OpenWith, so the fault meets the operation and not the preparation. The
    // flush fault is hit by FileWriteAt, because a write flushes before it answers.
    SetFileFaults(c.faults);
    char buffer[4] = {};
    // Calling the same lambda twice keeps both attempts identical, so the spent fault is the only
    // difference between -1 and 4.
    auto operation = [&] {
      return c.read ? FileReadAt(handle, 0, buffer, 4) : FileWriteAt(handle, 0, "ABCD", 4);
    };
    EXPECT_EQ(operation(), -1);
    // The fault is spent: the same operation now succeeds.
    int32_t result = operation();
    EXPECT_EQ(result, 4);
    EXPECT_EQ(FileClose(handle), kSuccess);
  }
}

TEST_F(FileLayerTest, NthFaultCountsFromNow) {
  FileHandle handle = OpenWith("n.dbf", "");
  ASSERT_GE(handle, 0);
  // The count starts at this call: the first write passes and the second fails.
  SetFileFaults({2, 0, 0});
  EXPECT_EQ(FileWriteAt(handle, 0, "abcd", 4), 4);
  EXPECT_EQ(FileWriteAt(handle, 4, "efgh", 4), -1);  // half of it reached the file
  // Of "efgh" only "ef" was stored, so a write answering -1 can still have changed the file. The
  // next write at offset 6 continues right after those two bytes.
  EXPECT_EQ(Content("n.dbf"), "abcdef");
  EXPECT_EQ(FileWriteAt(handle, 6, "ij", 2), 2);
  EXPECT_EQ(FileClose(handle), kSuccess);
}

// Two opens of one file stand for two programs: their locks exclude each other even inside one
// process, and a lock lives as long as its own open, whatever other descriptors of the file do.
TEST_F(FileLayerTest, LocksExcludeOtherOpensOfTheFileUntilTheCallEnds) {
  WriteFileBytes(dir_.File("l.dbf"), "data");
  const std::string path = dir_.File("l.dbf");
  FileHandle first = FileOpen(path.c_str(), 0);
  FileHandle second = FileOpen(path.c_str(), 0);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  const int64_t byte = kLockAreaStart + 5;
  const auto exclusive = LockMode::kExclusive;
  const auto shared = LockMode::kShared;

  EXPECT_EQ(LockRegion(locks_, first, byte, 1, 0, shared), 0);
  EXPECT_EQ(LockRegion(locks_, second, byte, 1, 0, shared), 0);  // readers share
  // The second open already shares the byte, but raising its lock must fail while the first open
  // shares it too.
  EXPECT_EQ(LockRegion(locks_, second, byte, 1, 0, exclusive), -1);
  // Both opens recorded their locks in locks_, so one call drops them all. Without it the
  // exclusive request below would meet the second open's shared lock.
  ReleaseCallLocks(locks_);
  EXPECT_EQ(HeldLock(locks_, first, byte), LockMode::kNone);

  EXPECT_EQ(LockRegion(locks_, first, byte, 1, 0, exclusive), 0);
  EXPECT_EQ(HeldLock(locks_, first, byte), exclusive);
  EXPECT_EQ(LockRegion(locks_, first, byte, 1, 0, shared), 0);  // already held, and more
  EXPECT_EQ(LockRegion(locks_, second, byte, 1, 0, shared), -1);
  EXPECT_EQ(LockRegion(locks_, second, byte + 1, 1, 0, exclusive), 0);  // another byte is free
  // Closing another descriptor of the file drops none of the first one's locks.
  FileHandle third = FileOpen(path.c_str(), 1);
  ASSERT_GE(third, 0);
  // Classic fcntl record locks belong to the process and vanish when it closes any descriptor of
  // the file; this close checks that the layer's locks do not behave that way.
  EXPECT_EQ(FileClose(third), kSuccess);
  EXPECT_EQ(LockRegion(locks_, second, byte, 1, 0, shared), -1);
  // Closing the holder does.
  EXPECT_EQ(FileClose(first), kSuccess);
  // The first handle's lock was never released through locks_, so closing the handle alone must
  // have freed the byte.
  EXPECT_EQ(LockRegion(locks_, second, byte, 1, 0, exclusive), 0);
  ReleaseCallLocks(locks_);
  EXPECT_FALSE(HoldsAnyLock(locks_, second));
  // Nobody holds the byte now, so the refusal can only come from the injected failure.
  FailNthLock(1);
  EXPECT_EQ(LockRegion(locks_, second, byte, 1, 1, shared), -1);
  EXPECT_EQ(FileClose(second), kSuccess);
  EXPECT_EQ(Content("l.dbf"), "data");  // the lock area lies beyond every byte of the file
}

// Read-only marks live in gDBROFileTable, so these tests run inside a started engine.
class ReadOnlyMarkTest : public FileLayerTest {
 protected:
  void SetUp() override {
    // The base runs first so that saved_ holds the engine state from before the host was entered.
    FileLayerTest::SetUp();
    host_.Enter();
  }
  // The table holds one character per handle number, '1' for read-only and '0' otherwise. It is
  // fetched anew each time, so a test sees marks written since its last look.
  std::string Marks() { return host_.Global("gDBROFileTable"); }

  EngineHost host_;
};

TEST_F(ReadOnlyMarkTest, OpenMarksTheHandleUntilItIsReused) {
  WriteFileBytes(dir_.File("m.dbf"), "data");
  std::string path = dir_.File("m.dbf");
  FileHandle handle = FileOpen(path.c_str(), 1);
  ASSERT_GE(handle, 0);
  // The table has positions 0 to 254; a larger handle would index past the end of the string.
  ASSERT_LT(handle, 255);
  EXPECT_EQ(Marks().size(), 255u);
  EXPECT_EQ(Marks()[static_cast<size_t>(handle)], '1');
  EXPECT_EQ(FileClose(handle), kSuccess);
  EXPECT_EQ(Marks()[static_cast<size_t>(handle)], '1');  // stays until the number is reused
  FileHandle again = FileOpen(path.c_str(), 0);
  // POSIX gives out the lowest free descriptor number, so reopening right after the close should
  // yield the same handle. The mark check below means nothing unless it does.
  ASSERT_EQ(again, handle);
  EXPECT_EQ(Marks()[static_cast<size_t>(handle)], '0');
  EXPECT_EQ(FileClose(again), kSuccess);
}

TEST_F(ReadOnlyMarkTest, FailedOpenWritesNoMark) {
  std::string before = Marks();
  EXPECT_EQ(FileOpen(dir_.File("none.dbf").c_str(), 1), kNoFile);
  EXPECT_EQ(Marks(), before);
}

TEST_F(ReadOnlyMarkTest, CloseFlushesOnlyReadWriteFiles) {
  WriteFileBytes(dir_.File("c.dbf"), "data");
  std::string path = dir_.File("c.dbf");
  struct Case {
    int16_t readOnly;
    bool emptyTable;  // a script emptied gDBROFileTable after the open
    int64_t flushes;
  };
  // How the file was opened decides, not the mark a script may have emptied.
  for (const Case& c : {Case{0, false, 1}, Case{1, false, 0}, Case{1, true, 0}}) {
    // The trace number is 0, 10 or 11: the tens digit is readOnly, the units digit emptyTable.
    SCOPED_TRACE(c.readOnly * 10 + c.emptyTable);
    FileHandle handle = FileOpen(path.c_str(), c.readOnly);
    ASSERT_GE(handle, 0);
    if (c.emptyTable) host_.SetGlobal("gDBROFileTable", "");
    int64_t before = FileFlushCount();
    EXPECT_EQ(FileClose(handle), kSuccess);
    EXPECT_EQ(FileFlushCount(), before + c.flushes);
    // Puts back a full table, because the next turn's open must find a position for its mark.
    host_.SetGlobal("gDBROFileTable", std::string(255, '0'));
  }
}

TEST_F(ReadOnlyMarkTest, FailedFlushAtCloseIsReportedAndReleasesTheHandle) {
  FileHandle handle = OpenWith("k.dbf", "data");
  ASSERT_GE(handle, 0);
  // Armed after the open and with no write in between, so the flush inside FileClose is the one
  // that fails.
  SetFileFaults({0, 0, 1});
  EXPECT_EQ(FileClose(handle), -1);
  EXPECT_EQ(FileSize(handle), -1);  // released all the same: no descriptor leaks
}

TEST_F(ReadOnlyMarkTest, HandlesAbove254KeepNoMarkAndCloseAsOpened) {
  struct rlimit limit;
  // The test needs descriptor numbers above 254, and a soft limit of at least 300 leaves some to
  // spare.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 300) {
    GTEST_SKIP() << "the process may not open enough files";
  }
  WriteFileBytes(dir_.File("h.dbf"), "data");
  // Take every low descriptor so that the next open gets a number above 254.
  std::vector<int> fillers;
  int fd;
  // Descriptors come lowest number first, so the loop fills the gaps up to 254. The first one
  // above is closed again, leaving that number for FileOpen.
  while ((fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) {
    if (fd > 254) {
      ::close(fd);
      break;
    }
    fillers.push_back(fd);
  }
  std::string before = Marks();
  FileHandle handle = FileOpen(dir_.File("h.dbf").c_str(), 1);
  // The fillers are closed before the assertion, since a failing ASSERT leaves the function at
  // once and would keep them open.
  for (int filler : fillers)
    ::close(filler);
  ASSERT_GT(handle, 254);
  EXPECT_EQ(Marks(), before);
  int64_t flushes = FileFlushCount();
  EXPECT_EQ(FileClose(handle), kSuccess);
  EXPECT_EQ(FileFlushCount(), flushes);  // opened read-only: nothing to flush
}

TEST(FileLayerWithoutHost, FilesWorkAndCloseAsOpened) {
  TempDir dir;
  WriteFileBytes(dir.File("a.dbf"), "abc");
  SetFileOpenedObserver(nullptr);  // no host to tell
  for (int16_t readOnly : {int16_t{0}, int16_t{1}}) {
    FileHandle handle = FileOpen(dir.File("a.dbf").c_str(), readOnly);
    ASSERT_GE(handle, 0);
    int64_t flushes = FileFlushCount();
    EXPECT_EQ(FileClose(handle), kSuccess);
    // A read-write close flushes once and a read-only close not at all, with no mark table to
    // consult.
    EXPECT_EQ(FileFlushCount(), flushes + (readOnly == 1 ? 0 : 1));
  }
}

}  // namespace
}  // namespace tarnwick
