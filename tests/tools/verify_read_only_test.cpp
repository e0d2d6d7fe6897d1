// Verification (command 34) only reads: an index or a table opened read-only verifies, and
// leaves both files as they were, also while another program (a second tarnwick process)
// appends to the table with the index open.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "tools/program_runner.h"

extern char** environ;

namespace tarnwick {
namespace {

using testing::ReadFileBytes;
using testing::RunProgram;
using testing::RunResult;
using testing::WriteFileBytes;

constexpr int kFirstRecords = 50;
constexpr int kAppends = 300;

// How a check opens the table and the index.
struct Opening {
  const char* what;
  const char* table;  // command 3 (read-write) or 51 (read-only)
  const char* index;  // command 7 (read-write) or 52 (read-only)
};

constexpr Opening kOpenings[] = {
    {"read-only table, read-only index", "51", "52"},
    {"read-write table, read-only index", "3", "52"},
    {"read-only table, read-write index", "51", "7"},
};

// A script that opens T and IX as `opening` says, waits (boundedly) until the table holds more
// than `waitAbove` records, then verifies `rounds` times, printing each answer and status.
std::string VerifyScript(const Opening& opening, int waitAbove, int rounds) {
  return "Tarnwick(1)\n"
         "put Tarnwick(" +
         std::string(opening.table) +
         ", \"t\")\n"
         "put Tarnwick(" +
         std::string(opening.index) +
         ", \"ix\")\n"
         "repeat with k = 1 to 200000\n"
         "  if Tarnwick(19) > " +
         std::to_string(waitAbove) +
         " then exit repeat\n"
         "end repeat\n"
         "repeat with i = 1 to " +
         std::to_string(rounds) +
         "\n"
         "  put Tarnwick(34, 1) && gDBErrorFlag\n"
         "end repeat\n"
         "Tarnwick(2)\n";
}

class VerifyReadOnlyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::ProgramPath() == nullptr) GTEST_SKIP() << "TARNWICK_BIN is not set";
    ASSERT_TRUE(testing::MakeNamesWithIndex("t", kFirstRecords, "N"));
  }

  // Runs the program on `script` (written to `name`) without waiting for it.
  pid_t Start(const std::string& name, const std::string& script) {
    WriteFileBytes(name, script);
    std::string program = testing::ProgramPath();
    std::vector<char*> argv = {program.data(), const_cast<char*>(name.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (name + ".out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(failed, 0);
    return failed == 0 ? pid : -1;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Every verification the script printed answered "0 0".
  static void ExpectEveryCheckPassed(const std::string& out, int rounds, const char* what) {
    std::string expected = "-- \"1\"\n-- \"1\"\n";
    for (int i = 0; i < rounds; ++i)
      expected += "-- \"0 0\"\n";
    EXPECT_EQ(out, expected) << what;
  }

  testing::TempDir dir_;
};

TEST_F(VerifyReadOnlyTest, ReadOnlyFilesVerifyAndStayAsTheyWere) {
  const std::string table = ReadFileBytes("T.DBF");
  const std::string index = ReadFileBytes("IX.NDX");
  for (const Opening& opening : kOpenings) {
    RunResult r = RunProgram("-", VerifyScript(opening, 0, 2));
    EXPECT_EQ(r.status, 0) << opening.what << ": " << r.err;
    ExpectEveryCheckPassed(r.out, 2, opening.what);
    EXPECT_EQ(ReadFileBytes("T.DBF"), table) << opening.what;
    EXPECT_EQ(ReadFileBytes("IX.NDX"), index) << opening.what;
  }
}

TEST_F(VerifyReadOnlyTest, ChecksWhileAnotherProgramAppends) {
  int appended = kFirstRecords;
  for (const Opening& opening : kOpenings) {
    const std::string appender =
        "Tarnwick(1)\n"
        "Tarnwick(3, \"t\")\n"
        "Tarnwick(7, \"ix\")\n"
        "repeat with i = 1 to " +
        std::to_string(kAppends) +
        "\n"
        "  Tarnwick(30, \"\", 0, \"NAME,A\" & i)\n"
        "end repeat\n"
        "put Tarnwick(19)\n"
        "Tarnwick(2)\n";
    const pid_t pid = Start("appender.tws", appender);
    // The checks begin once the appender has written its first records.
    RunResult r = RunProgram("-", VerifyScript(opening, appended, 20));
    ASSERT_EQ(Wait(pid), 0) << opening.what;
    appended += kAppends;
    EXPECT_EQ(ReadFileBytes("appender.tws.out"), "-- \"" + std::to_string(appended) + "\"\n");
    EXPECT_EQ(r.status, 0) << opening.what << ": " << r.err;
    ExpectEveryCheckPassed(r.out, 20, opening.what);
    // And after the appender: the index lists every record.
    RunResult after = RunProgram("-", VerifyScript(opening, 0, 1));
    ExpectEveryCheckPassed(after.out, 1, opening.what);
  }
}

}  // namespace
}  // namespace tarnwick
