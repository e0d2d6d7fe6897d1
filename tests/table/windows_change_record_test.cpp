// The change record on Windows, between real programs: this test program starts itself again as
// the other program, which opens the same table in the same folder. The two share the counters
// (a change the other makes is seen at once, and the record it appended is then read without
// locks), the last of them to close deletes the record, a record left behind is laid out anew,
// and a program that cannot have the record may not write.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/platform_files.h"
#include "platform/platform_shared_memory.h"
#include "table/lock_free_read.h"
#include "test_support.h"
#include "util/byte_order.h"
#include "util/error_code.h"

namespace tarnwick::testing {
namespace {

// What the other program is to do, and in which folder.
constexpr char kActionVariable[] = "TARNWICK_TEST_OTHER_ACTION";
constexpr char kFolderVariable[] = "TARNWICK_TEST_OTHER_FOLDER";

// A file written as the test's own note, telling no change record.
void Note(const std::string& path, const std::string& bytes = "") {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 3000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The other program: this test program again, running only the test below that plays it.
class OtherProgram {
 public:
  OtherProgram(const std::string& action, const std::string& folder) {
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program) return;
    std::string line = std::string("\"") + program +
                       "\" --gtest_also_run_disabled_tests"
                       " --gtest_filter=OtherProgram.DISABLED_Plays";
    SetEnvironmentVariableA(kActionVariable, action.c_str());
    SetEnvironmentVariableA(kFolderVariable, folder.c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder.c_str(), &startup, &process_) != 0;
    SetEnvironmentVariableA(kActionVariable, nullptr);
    SetEnvironmentVariableA(kFolderVariable, nullptr);
    if (started_) CloseHandle(process_.hThread);
  }
  ~OtherProgram() {
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
      TerminateProcess(process_.hProcess, 9);
    }
    CloseHandle(process_.hProcess);
  }
  bool started() const { return started_; }
  // Whether it ended, within a minute, with every check of its own passed.
  bool Succeeded() {
    DWORD code = 1;
    return started_ && WaitForSingleObject(process_.hProcess, 60000) == WAIT_OBJECT_0 &&
           GetExitCodeProcess(process_.hProcess, &code) != 0 && code == 0;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

// The other program's part. "append": opens the table, appends a record named KID and closes
// it. "hold": opens the table, says so with the file "ready", and closes it once the file "go"
// appears. Either writes "done" at its end (a run that played nothing writes none).
TEST(OtherProgram, DISABLED_Plays) {
  const char* action = std::getenv(kActionVariable);
  const char* folder = std::getenv(kFolderVariable);
  ASSERT_NE(action, nullptr);
  ASSERT_NE(folder, nullptr);
  std::filesystem::current_path(folder);
  EngineHost host;
  ASSERT_EQ(host.Call({"3", "t"}), "1");
  if (std::strcmp(action, "append") == 0) {
    ASSERT_EQ(host.Call({"30", "", "0", "NAME,KID"}), "0");
  } else {
    ASSERT_STREQ(action, "hold");
    Note("ready");
    ASSERT_TRUE(WaitForFile("go"));
  }
  ASSERT_EQ(host.Call({"4", "1"}), "0");
  ASSERT_EQ(host.Call({"2"}), "0");
  Note("done");
}

struct TableCounts {
  uint64_t device;
  uint64_t inode;
  uint64_t begun;
  uint64_t ended;
};

class WindowsChangeRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_.Call({"33", "t", "1", "NAME,C,10", "0"}), "1");
    for (const char* name : {"A", "B", "C"}) {
      ASSERT_EQ(host_.Call({"30", "", "0", std::string("NAME,") + name}), "0");
    }
    ASSERT_EQ(host_.Call({"4", "1"}), "0");
  }

  std::string Record() const { return dir_.File("t.dbf-shm"); }
  bool RecordExists() const { return std::filesystem::exists(Record()); }
  TableCounts Counts() const {
    const std::string bytes = ReadFileBytes(Record());
    EXPECT_EQ(bytes.size(), 4096u);
    if (bytes.size() < 128) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    return {LoadU64(p + 64), LoadU64(p + 72), LoadU64(p + 80), LoadU64(p + 88)};
  }
  // The table file's volume and file number, as the record names it.
  void TableIdentity(uint64_t* device, uint64_t* inode) const {
    const platform::NativeFile file = platform::OpenShared(dir_.File("t.dbf").c_str(), true);
    ASSERT_NE(file, platform::kNoNativeFile);
    EXPECT_TRUE(platform::FileIdentity(file, device, inode));
    platform::Close(file);
  }
  void Open() {
    ASSERT_EQ(host_.Call({"3", "t"}), "1");
    ASSERT_EQ(host_.Call({"10", "1"}), "0");
  }
  // Runs the other program to its end.
  void OtherAppends() {
    OtherProgram other("append", dir_.path());
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(other.Succeeded());
    ASSERT_TRUE(std::filesystem::remove(dir_.File("done")));
  }
  std::string NameAt(const std::string& record) {
    EXPECT_EQ(host_.Call({"10", record}), "0");
    return host_.Call({"26", "NAME"});
  }

  TempDir dir_;
  EngineHost host_;
};

// Another program's append moves the counters this program maps, in the one record both have
// open; this program then sees the new record, and once it has read under the new counters it
// reads the table without a lock.
TEST_F(WindowsChangeRecordTest, TwoProgramsShareTheCounters) {
  Open();
  ASSERT_TRUE(RecordExists());
  const TableCounts before = Counts();
  ASSERT_EQ(before.ended, before.begun);
  OtherAppends();
  const TableCounts after = Counts();
  // The same record, not one laid out anew: the counters went on from this program's.
  EXPECT_EQ(after.device, before.device);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_GT(after.begun, before.begun);
  EXPECT_EQ(after.ended, after.begun);
  EXPECT_EQ(host_.Call({"19"}), "4");
  EXPECT_EQ(NameAt("4"), "KID");
  const LockFreeFigures seen = LockFreeReadFigures();
  EXPECT_EQ(NameAt("4"), "KID");
  EXPECT_EQ(NameAt("2"), "B");
  const LockFreeFigures now = LockFreeReadFigures();
  if (!ChangeRecordForcedOff()) {
    EXPECT_GE(now.accepted - seen.accepted, 2);
  }
  EXPECT_EQ(now.refused, seen.refused);
}

// Whichever program closes the table last deletes the record; a close while the other program
// still has the table open leaves it.
TEST_F(WindowsChangeRecordTest, TheLastToCloseDeletesTheRecord) {
  EXPECT_FALSE(RecordExists());
  {
    // This program closes first, the other last.
    OtherProgram other("hold", dir_.path());
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(WaitForFile(dir_.File("ready")));
    ASSERT_TRUE(RecordExists());
    Open();
    ASSERT_EQ(host_.Call({"4", "1"}), "0");
    EXPECT_TRUE(RecordExists());
    Note(dir_.File("go"));
    ASSERT_TRUE(other.Succeeded());
    EXPECT_FALSE(RecordExists());
  }
  // The other program closes first, this one last.
  Open();
  OtherAppends();
  EXPECT_TRUE(RecordExists());
  ASSERT_EQ(host_.Call({"4", "1"}), "0");
  EXPECT_FALSE(RecordExists());
}

// A record left behind (by a program that died, or scribbled on, or laid out for another table
// file) is laid out anew by the first program to open the table, for this table, and is then
// the one both programs share.
TEST_F(WindowsChangeRecordTest, ARecordLeftBehindIsLaidOutAnew) {
  std::string foreign(4096, '\0');
  std::memcpy(foreign.data(), "TWCHANGE", 8);
  foreign[8] = 1;
  foreign[12] = 32;
  foreign[32] = 1;
  foreign[64] = 7;  // another volume and file, counters settled at 5
  foreign[72] = 9;
  foreign[80] = foreign[88] = 5;
  const std::string cases[] = {std::string(100, '\xAB'), std::string(4096, '\xFF'), foreign};
  uint64_t device = 0;
  uint64_t inode = 0;
  TableIdentity(&device, &inode);
  int32_t records = 3;
  for (const std::string& left : cases) {
    SCOPED_TRACE(left.size());
    Note(Record(), left);
    Open();
    const std::string bytes = ReadFileBytes(Record());
    ASSERT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(bytes.substr(0, 8), "TWCHANGE");
    const TableCounts laidOut = Counts();
    EXPECT_EQ(laidOut.device, device);
    EXPECT_EQ(laidOut.inode, inode);
    EXPECT_LT(laidOut.begun, 5u);  // counted from nothing
    EXPECT_EQ(laidOut.ended, laidOut.begun);
    OtherAppends();
    ++records;
    EXPECT_GT(Counts().begun, laidOut.begun);
    EXPECT_EQ(host_.Call({"19"}), std::to_string(records));
    EXPECT_EQ(NameAt(std::to_string(records)), "KID");
    ASSERT_EQ(host_.Call({"4", "1"}), "0");
    EXPECT_FALSE(RecordExists());
  }
}

// Something that is no file under the record's name: a program that opens the table for writing
// cannot tell the others of its changes, so it reads but may not write.
TEST_F(WindowsChangeRecordTest, NoWriteWithoutARecordToTell) {
  ASSERT_TRUE(std::filesystem::create_directory(Record()));
  const std::string table = ReadFileBytes(dir_.File("t.dbf"));
  Open();
  EXPECT_EQ(NameAt("2"), "B");
  EXPECT_NE(host_.Call({"30", "", "0", "NAME,NEW"}), "0");
  EXPECT_EQ(host_.Global("gDBErrorFlag"), std::to_string(static_cast<int>(kWriteFailed)));
  ASSERT_EQ(host_.Call({"4", "1"}), "0");
  EXPECT_EQ(ReadFileBytes(dir_.File("t.dbf")), table);
  std::filesystem::remove(Record());
}

}  // namespace
}  // namespace tarnwick::testing

#endif
