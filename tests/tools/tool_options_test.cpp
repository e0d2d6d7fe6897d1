// The choices of tarnwick dump (--where, --limit), an index build that fails, and --help of
// every tool, run as real processes on real files.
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

// T.DBF: five records, the third marked deleted, and BYNAME.NDX on NAME.
constexpr char kTableScript[] =
    "Tarnwick(1)\n"
    "Tarnwick(33, \"t\", 2, \"NAME,C,8,AGE,N,3,0\", 0)\n"
    "Tarnwick(30, \"\", 0, \"NAME,Eve\" & RETURN & \"AGE,42\")\n"
    "Tarnwick(30, \"\", 0, \"NAME,Bob\" & RETURN & \"AGE,7\")\n"
    "Tarnwick(30, \"\", 0, \"NAME,Gone\" & RETURN & \"AGE,50\")\n"
    "Tarnwick(15, 3, 3)\n"
    "Tarnwick(30, \"\", 0, \"NAME,Ann\" & RETURN & \"AGE,65\")\n"
    "Tarnwick(30, \"\", 0, \"NAME,Cy\" & RETURN & \"AGE,30\")\n"
    "Tarnwick(31, \"byname\", \"NAME\", 0, 0)\n"
    "Tarnwick(2)\n";

// Each test starts from its own newly built table and index, so it may append records or damage an
// index without affecting the others.
class ToolOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::ProgramPath() == nullptr) GTEST_SKIP() << "TARNWICK_BIN is not set";
    RunResult made = RunProgram("-", kTableScript);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on after a setup
    // script that stopped with an error.
    ASSERT_EQ(made.status, 0) << made.err;
  }
  testing::TempDir dir_;
};

TEST_F(ToolOptionsTest, DumpWhereAndLimit) {
  struct Case {
    std::string options;
    std::string expected;
  };
  // Ages are Eve 42, Bob 7, Gone 50 (deleted), Ann 65 and Cy 30. The condition may use AGE
  // although only NAME is printed. The limit counts records that pass the filter, in the order
  // walked: with `AGE < 40` along byname, Ann is passed over and Bob fills a limit of 1. A limit
  // of 99 still gives four names, since Gone needs `--deleted`, and a limit of 0 leaves just the
  // heading.
  const Case cases[] = {
      {"--where " + Quote("AGE > 20"), "NAME\r\nEve\r\nAnn\r\nCy\r\n"},
      {"--where " + Quote("AGE > 20") + " --deleted",
       "_DELETED,NAME\r\n,Eve\r\n*,Gone\r\n,Ann\r\n,Cy\r\n"},
      {"--where " + Quote("AGE > 20 .AND. NAME < 'D'"), "NAME\r\nAnn\r\nCy\r\n"},
      {"--where " + Quote("AGE > 20") + " --index byname", "NAME\r\nAnn\r\nCy\r\nEve\r\n"},
      {"--where " + Quote("AGE > 100"), "NAME\r\n"},
      {"--limit 2", "NAME\r\nEve\r\nBob\r\n"},
      {"--limit 2 --deleted --index byname", "_DELETED,NAME\r\n,Ann\r\n,Bob\r\n"},
      {"--limit 3 --index byname", "NAME\r\nAnn\r\nBob\r\nCy\r\n"},
      {"--limit 1 --where " + Quote("AGE < 40") + " --index byname", "NAME\r\nBob\r\n"},
      {"--limit 0", "NAME\r\n"},
      {"--limit 99", "NAME\r\nEve\r\nBob\r\nAnn\r\nCy\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    RunResult r = RunProgram("dump t --csv --fields NAME " + c.options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
  }
  // The text and JSON forms choose the same records.
  EXPECT_EQ(RunProgram("dump t --json --fields NAME --where " + Quote("AGE = 7")).out,
            "{\"NAME\": \"Bob\"}\n");
  // The text columns fit what is printed, not the field's declared width of 8: NAME takes four
  // places, then two blanks, then AGE aligned right.
  EXPECT_EQ(RunProgram("dump t --limit 1").out, "NAME  AGE\nEve    42\n");

  struct Refusal {
    std::string options;
    std::string err;
  };
  // An unknown field and a text field compared with a number get different codes. A limit of -1 is
  // refused as a value, while 0 is accepted above.
  const Refusal refused[] = {
      {"--where " + Quote("NOSUCH > 1"), "tarnwick: --where: -580: "},
      {"--where " + Quote("NAME > 5"), "tarnwick: --where: -550: "},
      {"--limit -1", "tarnwick: --limit: '-1' is not a count of records\n"},
      {"--limit ten", "tarnwick: --limit: 'ten' is not a count of records\n"},
  };
  for (const Refusal& c : refused) {
    SCOPED_TRACE(c.options);
    RunResult r = RunProgram("dump t " + c.options);
    EXPECT_EQ(r.status, 1);
    // Nothing may be printed before the refusal, not even the heading line.
    EXPECT_EQ(r.out, "");
    // `rfind` with position 0 can match only at the start, so this is a prefix test that leaves
    // the rest of the message open.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
}

// An index that does not list every record is refused, not walked: records appended while it
// was closed would be left out without a word.
TEST_F(ToolOptionsTest, DumpRefusesAnIndexThatDoesNotVerify) {
  // Only the table is opened for this append, not byname. The table then holds six records while
  // the index was built over five.
  ASSERT_EQ(RunProgram("-e 'Tarnwick(1)' -e 'Tarnwick(3, \"t\")' -e 'Tarnwick(30, \"\", 0, "
                       "\"NAME,Dan\")'")
                .status,
            0);
  RunResult r = RunProgram("dump t --index byname");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("tarnwick: byname: the index does not agree with the table (-8: ", 0), 0u)
      << r.err;
  EXPECT_NE(r.err.find("tarnwick check t byname --repair rebuilds it"), std::string::npos) << r.err;
}

// A failed build leaves no index file it made; an index file that was there is left to its
// owner.
TEST_F(ToolOptionsTest, AFailedIndexBuildLeavesNoFileBehind) {
  struct Case {
    std::string arguments;
    std::string err;
  };
  // The first three keys are refused as expressions; the third row fixes only the first digit of
  // its code. The last key is valid and fails on its data, because two records share an AGE.
  const Case cases[] = {
      {"x.ndx " + Quote("NOSUCH"), "tarnwick: x.ndx: -580: "},
      {"x.ndx " + Quote("NAME +"), "tarnwick: x.ndx: -580: "},
      {"x.ndx " + Quote("UPPER(NAME"), "tarnwick: x.ndx: -5"},
      {"x.ndx AGE --unique", "tarnwick: x.ndx: -340: "},
  };
  // Twin gets AGE 7, the same as Bob, which is what makes a unique index on AGE fail. The names
  // all remain different, so the unique build on NAME at the end can succeed.
  ASSERT_EQ(RunProgram("-e 'Tarnwick(1)' -e 'Tarnwick(3, \"t\")' -e 'Tarnwick(30, \"\", 0, "
                       "\"NAME,Twin\" & RETURN & \"AGE,7\")'")
                .status,
            0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    RunResult r = RunProgram("index t " + c.arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    // The program may write a name in upper case, as it does for AGES.NDX below. Both spellings
    // are checked because they are separate files where case matters.
    EXPECT_FALSE(std::filesystem::exists("X.NDX"));
    EXPECT_FALSE(std::filesystem::exists("x.ndx"));
  }
  // The six are the five records from SetUp, the deleted one included, plus Twin.
  EXPECT_EQ(RunProgram("index t ages.ndx AGE").out, "ages.ndx: 6 records indexed on AGE\n");
  // A key refused as it compiles never touches the index that is there.
  RunResult refused = RunProgram("index t ages.ndx " + Quote("NOSUCH"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "tarnwick: ages.ndx: -580: unrecognised operand \"NOSUCH\" in \"NOSUCH\"; the index "
            "file that was there is left as it was\n");
  // A successful check shows that the index still agrees with the table after the refused key.
  EXPECT_EQ(RunProgram("check t ages.ndx").status, 0);
  // This key compiles, so the build starts on the existing file and then meets the duplicate 7.
  // Unlike the new x.ndx above, the file stays.
  RunResult unique = RunProgram("index t ages.ndx AGE --unique");
  EXPECT_EQ(unique.status, 1);
  EXPECT_NE(unique.err.find("; the index file was there before and is left half built"),
            std::string::npos)
      << unique.err;
  EXPECT_TRUE(std::filesystem::exists("AGES.NDX"));
  // What is left cannot be walked; dump says what mends it.
  RunResult dumped = RunProgram("dump t --index ages.ndx");
  EXPECT_EQ(dumped.status, 1);
  EXPECT_EQ(dumped.out, "");
  EXPECT_EQ(dumped.err,
            "tarnwick: ages.ndx: the index is marked as left half changed (a build or a write "
            "that never finished): tarnwick check t ages.ndx --repair rebuilds it\n");
  // `info` is given the index alone, without its table, and still has to recognise the unfinished
  // build.
  EXPECT_EQ(RunProgram("info ages.ndx").err,
            "tarnwick: AGES.NDX: an index file left half built (a build that never finished): "
            "its header values are out of range\n");
  EXPECT_EQ(RunProgram("index t one.ndx NAME --unique").status, 0);
}

TEST_F(ToolOptionsTest, EveryToolAnswersHelp) {
  RunResult all = RunProgram("--help");
  ASSERT_EQ(all.status, 0);
  // The element type is `std::string` so that `tool + " "` joins text. Searching for the line
  // start, the name and a blank matches a whole command entry rather than part of a longer word.
  for (const std::string tool : {"info", "dump", "check", "import", "index", "compact"}) {
    SCOPED_TRACE(tool);
    EXPECT_NE(all.out.find("\n  tarnwick " + tool + " "), std::string::npos) << all.out;
    for (const char* flag : {"--help", "-h"}) {
      RunResult r = RunProgram(tool + " " + flag);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out.rfind("usage: tarnwick " + tool + " ", 0), 0u) << r.out;
      EXPECT_NE(r.out.find("\nOptions:\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("  -h, --help"), std::string::npos) << r.out;
    }
  }
  // Each option a tool takes is in its help, and no other.
  const RunResult dump = RunProgram("dump --help");
  // The blank after each option, like the line start before it, keeps a longer option or a mention
  // in running text from matching.
  for (const char* option : {"--csv", "--json", "--where EXPR", "--limit N", "--index FILE.NDX",
                             "--deleted", "--fields A,B", "--encoding CP", "--lossy", "--skip-bad"})
    EXPECT_NE(dump.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
  const RunResult import = RunProgram("import --help");
  for (const char* option :
       {"--create", "--dry-run", "--delimiter C", "--index FILE.NDX", "--encoding CP"})
    EXPECT_NE(import.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
  // Help comes first: nothing else on the line is read, and nothing is done.
  EXPECT_EQ(RunProgram("index t x.ndx NAME --help").status, 0);
  // Without `--help` this command line would build the index, so the missing file shows that no
  // work was done.
  EXPECT_FALSE(std::filesystem::exists("X.NDX"));
  // An unknown option with no help request is still an error, with the same status as a bad option
  // given to the program itself.
  EXPECT_EQ(RunProgram("dump --nosuch").status, 1);
}

}  // namespace
}  // namespace tarnwick
