// tarnwick import as a user meets it, run as a real process on real files: a table made from
// the CSV header alone, --dry-run, the forms of input (another delimiter, standard input, ISO
// dates), indexes kept in step, a table made by a failed import removed again, and the summary
// on a line of its own after the progress bar.
#ifndef _WIN32

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"
#include "tools/program_runner.h"

namespace tarnwick {
namespace {

using testing::Quote;
using testing::RunProgram;
using testing::RunResult;
using testing::WriteFileBytes;

bool Exists(const std::string& path) {
  return std::filesystem::exists(path);
}

class ImportToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::ProgramPath() == nullptr) GTEST_SKIP() << "TARNWICK_BIN is not set";
  }
  testing::TempDir dir_;
};

// Each column's values and the field --dry-run shows for them (a blank value tells nothing).
TEST_F(ImportToolTest, TypesAreGuessedFromTheValues) {
  struct Case {
    std::string csv;
    std::string layout;
    int records;
  };
  const Case cases[] = {
      {"X\nT\nf\n?\n\nY\n", "X,L", 4},
      {"X\n1983-05-02\n19900101\n \n", "X,D", 3},
      {"X\n-12\n3.25\n.5\n+7\n", "X,N,6,2", 4},
      {"X\n0\n-0\n100\n", "X,N,3,0", 3},
      {"X\n007\n", "X,C,3", 1},                    // a leading zero is kept as text
      {"X\n20231340\n", "X,N,8,0", 1},             // no day of the year
      {"X\n1983-02-30\n", "X,C,10", 1},            // nor is this one
      {"X\n1.5e3\n", "X,C,5", 1},                  // the engine takes no exponent
      {"X\n12345678901234567890\n", "X,C,20", 1},  // wider than an N field
      {"X\nT\n1\n", "X,C,1", 2},
      {"X\n", "X,C,1", 0},
      {"X\n" + std::string(254, 'a') + "\n", "X,C,254", 1},
      {"X\n" + std::string(255, 'a') + "\n", "X,M", 1},
      {"first name,1st,,First Name,\xC3\x9Cn\xC3\xAF"
       "code,a_very_long_column_name,_deleted\n"
       "a,b,c,d,e,fox,\n",
       "FIRST_NAME,C,1;F1ST,C,1;FIELD3,C,1;FIRST_NA_2,C,1;N_CODE,C,1;A_VERY_LON,C,3", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    WriteFileBytes("in.csv", c.csv);
    RunResult r = RunProgram("import t in.csv --dry-run");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "--create \"" + c.layout + "\"\nt: " + std::to_string(c.records) +
                         (c.records == 1 ? " record" : " records") +
                         " would be appended (--dry-run: nothing written)\n");
    EXPECT_FALSE(Exists("T.DBF"));
  }
}

// Without --create a missing table is made as --dry-run said, and takes the lines: the layout
// shown can be given to --create for the same table.
TEST_F(ImportToolTest, AMissingTableIsMadeFromTheHeader) {
  WriteFileBytes("people.csv",
                 "Name,Age,Born,Member,Notes,_DELETED\n"
                 "Ann,42,1983-05-02,T,,\n"
                 "Bob,7.5,19900101,n,\"two\nlines\",*\n"
                 "Cy,,,," +
                     std::string(300, 'x') + ",\n");
  RunResult dry = RunProgram("import people people.csv --dry-run");
  ASSERT_EQ(dry.status, 0) << dry.err;
  const std::string layout = "NAME,C,3;AGE,N,4,1;BORN,D;MEMBER,L;NOTES,M";
  EXPECT_EQ(dry.out, "--create \"" + layout +
                         "\"\npeople: 3 records would be appended (--dry-run: nothing written)\n");
  EXPECT_FALSE(Exists("PEOPLE.DBF"));
  RunResult made = RunProgram("import people people.csv");
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "people: 3 records appended\n");
  const std::string expected =
      "{\"_deleted\": false, \"NAME\": \"Ann\", \"AGE\": 42.0, \"BORN\": \"1983-05-02\", "
      "\"MEMBER\": true, \"NOTES\": \"\"}\n"
      "{\"_deleted\": true, \"NAME\": \"Bob\", \"AGE\": 7.5, \"BORN\": \"1990-01-01\", "
      "\"MEMBER\": false, \"NOTES\": \"two\\nlines\"}\n"
      "{\"_deleted\": false, \"NAME\": \"Cy\", \"AGE\": null, \"BORN\": null, \"MEMBER\": null, "
      "\"NOTES\": \"" +
      std::string(300, 'x') + "\"}\n";
  EXPECT_EQ(RunProgram("dump people --json --deleted").out, expected);
  EXPECT_EQ(RunProgram("check people").status, 0);
  // The same file goes into the table it made (its headers name the fields made of them), and
  // --dry-run on an existing table shows its fields.
  RunResult again = RunProgram("import people people.csv --dry-run");
  EXPECT_EQ(again.out, "PEOPLE.DBF: the table's fields: " + layout +
                           "\npeople: 3 records would be appended (--dry-run: nothing written)\n")
      << again.err;
  WriteFileBytes("copy.csv", "Name,Age\nDi,1\n");
  ASSERT_EQ(RunProgram("import copy copy.csv --create " + Quote(layout)).status, 0);
  EXPECT_EQ(RunProgram("import copy copy.csv --dry-run").out,
            "COPY.DBF: the table's fields: " + layout +
                "\ncopy: 1 record would be appended (--dry-run: nothing written)\n");
}

// Dates as dump --json writes them; another delimiter; the CSV on standard input.
TEST_F(ImportToolTest, DelimitersStandardInputAndIsoDates) {
  ASSERT_EQ(
      RunProgram("-e 'Tarnwick(1)' -e 'Tarnwick(33, \"t\", 2, \"NAME,C,8,BORN,D\", 0)'").status, 0);
  struct Case {
    std::string options;
    std::string input;  // on standard input when the file is "-"
    std::string csv;
  };
  const Case cases[] = {
      {"in.csv", "", "NAME,BORN\nComma,1983-05-02\n"},
      {"in.csv --delimiter ';'", "", "NAME;BORN\n\"Semi;\";19830502\n"},
      {"in.csv --delimiter tab", "", "NAME\tBORN\nTab\t2000-02-29\n"},
      {"in.csv --delimiter '\\t'", "", "NAME\tBORN\nTab2\t\n"},
      {"-", "NAME,BORN\nStdin,2024-12-31\n", ""},
      {"- --delimiter '|'", "BORN|NAME\n1999-01-01|Pipe\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    WriteFileBytes("in.csv", c.csv);
    RunResult r = RunProgram("import t " + c.options, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "t: 1 record appended\n");
  }
  EXPECT_EQ(RunProgram("dump t --csv").out,
            "NAME,BORN\r\nComma,19830502\r\nSemi;,19830502\r\nTab,20000229\r\nTab2,        \r\n"
            "Stdin,20241231\r\nPipe,19990101\r\n");
  for (const char* bad : {"''", "ab", "'\"'"}) {
    RunResult r = RunProgram(std::string("import t in.csv --delimiter ") + bad);
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find("--delimiter: "), std::string::npos) << r.err;
  }
  // Line numbers of standard input are told as those of a file named "-".
  RunResult wrong = RunProgram("import t -", "NAME,BORN\nX,1983-13-01\n");
  EXPECT_EQ(wrong.err,
            "tarnwick: -:2: the value for BORN is not a date (YYYYMMDD or YYYY-MM-DD); line left "
            "out\n");
}

// A table the import made is removed again when a line is left out (with its memo file), so
// the next run, with the line mended, starts afresh; an existing table is never removed.
TEST_F(ImportToolTest, AFailedImportRemovesTheTableItMade) {
  WriteFileBytes("in.csv", "NAME,NOTES\nAnn,hello\nToo long,x\n");
  struct Case {
    std::string options;
    std::string stderrPart;
  };
  const Case cases[] = {
      {"--create " + Quote("NAME,C,3;NOTES,M"),
       "in.csv:3: the value for NAME is 8 bytes long; the field holds 3"},
      {"--create " + Quote("NAME,C,8;NOTES,M") + " --index nosuch.ndx", "nosuch.ndx: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    RunResult r = RunProgram("import t in.csv " + c.options);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.stderrPart), std::string::npos) << r.err;
    EXPECT_FALSE(Exists("T.DBF"));
    EXPECT_FALSE(Exists("T.DBT"));
  }
  EXPECT_EQ(RunProgram("import t in.csv --create " + Quote("NAME,C,3;NOTES,M")).out,
            "t: 1 line left out; the table this import created is removed again, so nothing is "
            "imported\n");
  // Made from the header: a line with a value too many.
  WriteFileBytes("guess.csv", "NAME\nAnn\nBob,extra\n");
  RunResult guessed = RunProgram("import g guess.csv");
  EXPECT_EQ(guessed.status, 1);
  EXPECT_EQ(guessed.err, "tarnwick: guess.csv:3: 2 values for 1 column; line left out\n");
  EXPECT_FALSE(Exists("G.DBF"));
  // Mended, the same command works.
  WriteFileBytes("in.csv", "NAME,NOTES\nAnn,hello\nBo,x\n");
  EXPECT_EQ(RunProgram("import t in.csv --create " + Quote("NAME,C,3;NOTES,M")).out,
            "t: 2 records appended\n");
  // A table that was there before keeps what went in.
  WriteFileBytes("in.csv", "NAME\nCy\nToo long\n");
  EXPECT_EQ(RunProgram("import t in.csv").out, "t: 1 record appended, 1 line left out\n");
  EXPECT_EQ(RunProgram("dump t --csv --fields NAME").out, "NAME\r\nAnn\r\nBo\r\nCy\r\n");
}

// The indexes named stay in step with the records appended, so check and dump --index agree
// with the table; an index beside the table that was not named is warned of, and dump refuses
// it until it is rebuilt.
TEST_F(ImportToolTest, IndexesNamedAreKeptInStep) {
  ASSERT_EQ(RunProgram("-",
                       "Tarnwick(1)\nTarnwick(33, \"t\", 2, \"NAME,C,8,CODE,C,4\", 0)\n"
                       "Tarnwick(30, \"\", 0, \"NAME,Zed\" & RETURN & \"CODE,Z1\")\n"
                       "Tarnwick(31, \"names\", \"UPPER(NAME)\", 0, 0)\n"
                       "Tarnwick(31, \"codes\", \"CODE\", 1, 0)\n"
                       "Tarnwick(2)\n")
                .status,
            0);
  WriteFileBytes("in.csv", "NAME,CODE\nAnn,A1\nBob,B1\nAnn2,A1\n");
  RunResult r = RunProgram("import t in.csv --index names --index codes.ndx");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "t: 2 records appended, 1 line left out\n");
  EXPECT_EQ(r.err, "tarnwick: in.csv:4: its key is in a unique index already; line left out\n");
  RunResult checked = RunProgram("check t names codes");
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_EQ(RunProgram("dump t --index names --csv --fields NAME").out,
            "NAME\r\nAnn\r\nBob\r\nZed\r\n");

  WriteFileBytes("more.csv", "NAME,CODE\nCy,C1\n");
  RunResult unnamed = RunProgram("import t more.csv --index codes");
  EXPECT_EQ(unnamed.status, 0) << unnamed.err;
  EXPECT_EQ(unnamed.err,
            "tarnwick: warning: NAMES.NDX was not named with --index: if it is an index of T.DBF, "
            "it lacks the records appended (tarnwick check T.DBF NAMES.NDX --repair rebuilds "
            "it)\n");
  EXPECT_EQ(RunProgram("check t codes").status, 0);
  RunResult refused = RunProgram("dump t --index names");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("tarnwick: names: the index does not agree with the table (-8: "),
            std::string::npos)
      << refused.err;
  ASSERT_EQ(RunProgram("check t names --repair").status, 0);
  EXPECT_EQ(RunProgram("dump t --index names --csv --fields NAME").out,
            "NAME\r\nAnn\r\nBob\r\nCy\r\nZed\r\n");
}

// The program in a terminal of its own, run to its end: everything it wrote there.
std::string RunInTerminal(const std::string& arguments) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", (Quote(testing::ProgramPath()) + " " + arguments).c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  if (pid < 0) return screen;
  for (;;) {
    pollfd poll_fd = {master, POLLIN, 0};
    if (poll(&poll_fd, 1, 30000) <= 0) break;  // a guard against a hang
    char buffer[4096];
    const ssize_t count = read(master, buffer, sizeof buffer);
    if (count <= 0) break;
    screen.append(buffer, static_cast<size_t>(count));
  }
  close(master);
  waitpid(pid, nullptr, 0);
  return screen;
}

// On a terminal the bar ends its line before the summary, and a message in between gets a line
// of its own instead of running on after the bar.
TEST_F(ImportToolTest, TheProgressBarLeavesTheSummaryALineOfItsOwn) {
  std::string csv = "N\n";
  for (int i = 0; i < 3000; ++i)
    csv += i == 1500 ? "bad\n" : std::to_string(i) + "\n";
  WriteFileBytes("in.csv", csv);
  const std::string screen = RunInTerminal("import t in.csv --create N,N,5,0");
  EXPECT_NE(screen.find("importing ["), std::string::npos) << screen;
  // The terminal ends each line with CR LF; the bar rewrites its own line after a CR.
  EXPECT_NE(screen.find("100%\r\nt: 1 line left out;"), std::string::npos) << screen;
  const size_t message = screen.find("tarnwick: in.csv:1502: the value for N is not a number");
  ASSERT_NE(message, std::string::npos) << screen;
  const size_t lineStart = screen.rfind('\r', message);
  EXPECT_EQ(screen.substr(lineStart == std::string::npos ? 0 : lineStart, message - lineStart)
                .find_first_not_of("\r "),
            std::string::npos)
      << screen.substr(0, message + 60);
}

}  // namespace
}  // namespace tarnwick

#endif  // _WIN32
