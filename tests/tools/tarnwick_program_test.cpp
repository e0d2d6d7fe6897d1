// Runs the tarnwick program as users do (-e, standard input, files) and checks its exit status,
// its output and the form of its error messages.
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"
#include "tools/program_runner.h"

namespace tarnwick {
namespace {

using testing::ProgramPath;
using testing::Quote;
using testing::RunProgram;
using testing::RunResult;

// SetUp skips a test when no program path is set, and a skip there keeps the test body from
// running. GoogleTest builds a new fixture object for each test, so no test shares its `dir_` with
// another.
class TarnwickProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ProgramPath() == nullptr) GTEST_SKIP() << "TARNWICK_BIN is not set";
  }
  testing::TempDir dir_;
};

// The second `-e` reads the `x` set by the first, so variables must outlive a single option. `set`
// prints nothing, while `put` writes "-- " and the value in literal form: the number 42 bare, the
// string as the expression that would build it.
TEST_F(TarnwickProgramTest, StatementsFromTheCommandLineShareOneHost) {
  RunResult r = RunProgram("-e " + Quote("set x = 40") + " -e " + Quote("put x + 2") + " -e " +
                           Quote("put \"a\" & RETURN"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "-- 42\n-- \"a\" & RETURN\n");
  EXPECT_EQ(r.err, "");
}

// Only the `put` prints; the two bare calls leave no output. The quotes around 0 show that the
// flag holds a string, not a number.
TEST_F(TarnwickProgramTest, ScriptFromStandardInput) {
  RunResult r = RunProgram("-", "Tarnwick(1)\nput gDBErrorFlag\nTarnwick(2)\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "-- \"0\"\n");
}

TEST_F(TarnwickProgramTest, ScriptErrorsNameTheSourceAndLine) {
  struct Case {
    std::string arguments;
    std::string input;
    std::string expectedErr;
    std::string expectedOut;
  };
  const Case cases[] = {
      {"-e " + Quote("put 1") + " -e " + Quote("foo(1)"), "", "-e:2: unknown function 'foo'\n", ""},
      {"-", "put 1\nput 2 +\n", "-:2: expected a value, found the end of the line\n", ""},
      {"-", "put 1\nput 1 / 0\nput 3\n", "-:2: division by zero\n", "-- 1\n"},
      {"-", "set o = new(xtra \"Tarnwick\")\nput getv(o, 1)\n",
       "-:2: Tarnwick object method 'getv' takes 1 argument (got 2)\n", ""},
      {"-", "\n\nif 1 then\nput 1\n", "-:3: 'if' has no matching 'end if'\n", ""},
      {"-", "put \"abc\" + 1\n", "-:1: the string \"abc\" is not a number (in '+')\n", ""},
      {"-", "exit repeat\n", "-:1: 'exit repeat' outside of a repeat\n", ""},
      {"-", "put chars(\"a\", 1)\n", "-:1: function 'chars' takes 3 arguments (got 2)\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments + " <<< " + c.input);
    RunResult r = RunProgram(c.arguments, c.input);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.expectedErr);
    EXPECT_EQ(r.out, c.expectedOut);
  }
}

TEST_F(TarnwickProgramTest, FileErrorsUseTheFileName) {
  testing::WriteFileBytes("bad.tws", "put 1\nput (1\n");
  RunResult r = RunProgram("bad.tws");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "bad.tws:2: expected ')' to close '(', found the end of the line\n");
}

// A script that cannot be read gives status 1, distinct from the 2 for errors in a script. Only
// the file name is required in the message, so its other wording may change.
TEST_F(TarnwickProgramTest, UnreadableFileExitsWithOne) {
  RunResult r = RunProgram("missing.tws");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.tws"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(TarnwickProgramTest, HelpVersionAndBadOptions) {
  RunResult help = RunProgram("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: tarnwick"), std::string::npos);
  RunResult version = RunProgram("--version");
  EXPECT_EQ(version.status, 0);
  // This pins the whole line, so a change to either version number has to be made here too.
  EXPECT_EQ(version.out, "tarnwick 2.0.5 (engine 2.0.5P-WIN/DIR5)\n");
  EXPECT_EQ(RunProgram("--bogus").status, 1);
  EXPECT_EQ(RunProgram("-e").status, 1);
}

// Three shapes must reach the depth limit: 5000 nested parentheses, a chain of 5000 additions
// without parentheses, and 5000 open blocks. Status 2 marks an ordinary script error.
TEST_F(TarnwickProgramTest, DeepNestingIsAnErrorNotACrash) {
  std::string deep = "put " + std::string(5000, '(') + "1" + std::string(5000, ')') + "\n";
  std::string longChain = "put 1";
  for (int i = 0; i < 5000; ++i)
    longChain += " + 1";
  // No block is ever closed, so the input also lacks its `end if` lines. The depth error has to
  // win over that one.
  std::string blocks;
  for (int i = 0; i < 5000; ++i)
    blocks += "if 1 then\n";
  for (const std::string& input : {deep, longChain + "\n", blocks}) {
    RunResult r = RunProgram("-", input);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("too deeply"), std::string::npos) << r.err;
  }
}

TEST_F(TarnwickProgramTest, EndOfRunStopsARunningEngine) {
  // The script never calls Tarnwick(2); the host stops the engine when it goes away, which
  // the sanitizer build checks for leaks.
  RunResult r =
      RunProgram("-e " + Quote("Tarnwick(1)") + " -e " + Quote("put length(gDBGlobalPtr1030) > 0"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "-- 1\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(TarnwickProgramTest, BailStopsAtTheFirstFailingCall) {
  const std::string script = "Tarnwick(1)\nput 1\nput Tarnwick(10, 5)\nput 2\n";
  RunResult bailed = RunProgram("--bail -", script);
  // Status 3 sets a failed command apart from a script error, which gives 2. The failing `put`
  // prints no answer, and `put 2` is never reached.
  EXPECT_EQ(bailed.status, 3);
  EXPECT_EQ(bailed.out, "-- 1\n");
  EXPECT_EQ(bailed.err,
            "-:3: command 10 answered -240: no table is current\n");
  // Without it the failure is only an answer, and the script runs to its end.
  RunResult plain = RunProgram("-", script);
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, "-- 1\n-- \"-240\"\n-- 2\n");
}

TEST_F(TarnwickProgramTest, TraceShowsEveryEngineCallOnStandardError) {
  RunResult r =
      RunProgram("--trace -e " + Quote("Tarnwick(1)") + " -e " +
                 Quote("put Tarnwick(49, \"a\" & RETURN)") + " -e " + Quote("put Tarnwick(49)"));
  // A command that answers -7 does not change the exit status, and the trace stays out of standard
  // output.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "-- \"A\" & RETURN\n-- \"-7\"\n");
  EXPECT_EQ(r.err,
            "-e:1: Tarnwick(1) answered \"0\", status 0: success\n"
            "-e:2: Tarnwick(49, \"a\" & RETURN) answered \"A\" & RETURN, status 0: success\n"
            "-e:3: Tarnwick(49) answered \"-7\", status -7: too few arguments; an option letter "
            "other than the one the command expects\n");
}

TEST_F(TarnwickProgramTest, EchoAndPlainOutput) {
  struct Case {
    std::string options;
    std::string expected;
  };
  // Four `-e` options make two statements, because the `if` opened in the second is closed in the
  // fourth. With `--echo` only the first line of that block is shown, under number 2. With
  // `--plain` a string is written raw, its RETURN as "\r", but a string inside a list keeps its
  // quotes.
  const std::string statements = "-e " + Quote("put \"a\" & RETURN & \"b\"") + " -e " +
                                 Quote("if 1 then") + " -e " + Quote("put [1, \"x\"]") + " -e " +
                                 Quote("end if");
  const Case cases[] = {
      {"--echo",
       "1> put \"a\" & RETURN & \"b\"\n-- \"a\" & RETURN & \"b\"\n2> if 1 then\n"
       "-- [1, \"x\"]\n"},
      {"--plain", "a\rb\n[1, \"x\"]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    RunResult r = RunProgram(c.options + " " + statements);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.expected);
  }
}

}  // namespace
}  // namespace tarnwick
