// The message window through a pseudo-terminal, as a person at a terminal meets it: the
// engine started at once, the dot commands, the meaning after a failing answer, and Ctrl-C,
// which drops a half-typed line or stops a runaway loop without ending the program.
#ifndef _WIN32

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "tools/program_runner.h"

namespace tarnwick {
namespace {

// The program in a pseudo-terminal of its own; the screen is what it wrote there.
class Window {
 public:
  // tarnwick with `arguments` (none: the message window).
  explicit Window(const std::string& home, std::vector<std::string> arguments = {}) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("tarnwick"));
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      setenv("HOME", home.c_str(), 1);  // the history file goes there
      execv(testing::ProgramPath(), argv.data());
      _exit(127);
    }
  }
  ~Window() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0; }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads until `text` appears after what earlier waits consumed; false when the program
  // stops writing without it (a guard against a hang, not a measure of speed).
  bool WaitFor(const std::string& text, int timeoutMs = 30000) {
    for (;;) {
      size_t found = screen_.find(text, consumed_);
      if (found != std::string::npos) {
        consumed_ = found + text.size();
        return true;
      }
      pollfd poll_fd = {master_, POLLIN, 0};
      if (poll(&poll_fd, 1, timeoutMs) <= 0) return false;
      char buffer[4096];
      ssize_t count = read(master_, buffer, sizeof buffer);
      if (count <= 0) return false;
      screen_.append(buffer, static_cast<size_t>(count));
    }
  }

  // Types keys unless the program has ended.
  void TypeIfOpen(const std::string& keys) {
    if (pid_ > 0) (void)!write(master_, keys.data(), keys.size());
  }

  // The exit status once the program ended; -1 when it has not ended after a long while (the
  // destructor kills it then), so that a hang fails the test instead of stopping the run.
  int Wait(int tenthsOfASecond = 300) {
    int raw = 0;
    for (int waited = 0; waited < tenthsOfASecond * 10; ++waited) {
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      }
      usleep(10 * 1000);
    }
    return -1;
  }
  // The same, giving up after a second.
  int WaitBriefly() { return Wait(10); }

  const std::string& screen() const { return screen_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string screen_;
  size_t consumed_ = 0;
};

class MessageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::ProgramPath() == nullptr) GTEST_SKIP() << "TARNWICK_BIN is not set";
  }
  testing::TempDir dir_;
};

TEST_F(MessageWindowTest, DotCommandsMeaningsAndCtrlC) {
  testing::WriteFileBytes("setup.tws",
                          "put Tarnwick(33, \"stock\", 2, \"ITEM,C,6,QTY,N,5,1\", 0)\n"
                          "Tarnwick(30, \"\", 0, \"ITEM,BOLT\")\n"
                          "put Tarnwick(31, \"byitem\", \"ITEM\", 0, 0)\n");
  Window window(dir_.path());
  ASSERT_TRUE(window.started());
  // Each step types its keys only once the program waits at its prompt: keys typed earlier
  // may be dropped when the line editor takes the terminal.
  const std::string steps[][3] = {
      // {keys typed, text that must follow, the prompt after it}
      {"", "(engine 2.0.5P-WIN/DIR5, started)", "> "},
      {".help\r", ".schema [N]", "> "},
      {".read setup.tws\r", "-- \"1\"\r\n-- \"1\"\r\n", "> "},
      {".tables\r", "*   1  stock                          1 records\r\n", "> "},
      {".schema\r", "table 1: stock\r\n  ITEM       C    6  0\r\n  QTY        N    5  1\r\n", "> "},
      {".indexes\r", "    1  byitem                         ITEM\r\n", "> "},
      {"put Tarnwick(26, \"NOPE\")\r",
       "-- \"-4\"\r\n(status -4: no field of that name in the current table; field number out "
       "of range)\r\n",
       "> "},
      {".mode plain\r", "", "> "},
      {"put Tarnwick(29)\r", "2\r\nITEM,C,6,0\r\nQTY,N,5,1\r\n", "> "},
      {".mode literal\r", "", "> "},
      {"put \"half", "half", ""},
      {"\x03", "^C", "> "},
      {"put 1 + 1\r", "-- 2\r\n", "> "},
      {"set n = 0\r", "", "> "},
      {"repeat while 1\r", "", "... "},
      // "looping" shows once the loop has run 1000 times, so the loop was running when the
      // Ctrl-C came, however slowly the machine runs it.
      {"if n = 1000 then put \"looping\"\r", "", "... "},
      {"set n = n + 1\r", "", "... "},
      {"end repeat\r", "-- \"looping\"", ""},
      {"\x03", "error: interrupted\r\n", "> "},
      {"put n > 999\r", "-- 1\r\n", "> "},
      {".bogus\r", "unknown window command '.bogus'", "> "},
  };
  for (const auto& [keys, expected, prompt] : steps) {
    SCOPED_TRACE(keys);
    if (keys == "\x03" && prompt == "> " && expected == "^C") {
      // A Ctrl-C that comes before the line editor has set up its reading cancels the typed
      // line in the terminal alone, and the prompt is not drawn again: Ctrl-C again.
      bool prompted = false;
      for (int tries = 0; tries < 30 && !prompted; ++tries) {
        window.Type(keys);
        prompted = window.WaitFor("^C", 1000) && window.WaitFor(prompt, 1000);
      }
      ASSERT_TRUE(prompted) << "screen:\n" << window.screen();
      continue;
    }
    if (!keys.empty()) window.Type(keys);
    ASSERT_TRUE(window.WaitFor(expected)) << "screen:\n" << window.screen();
    ASSERT_TRUE(window.WaitFor(prompt)) << "screen:\n" << window.screen();
  }
  window.Type(".quit\r");
  EXPECT_EQ(window.Wait(), 0) << window.screen();
  // The half-typed line was dropped, not run.
  EXPECT_EQ(window.screen().find("unterminated"), std::string::npos) << window.screen();
}

// .open, .show in every display mode, .headers, and what put prints in those modes. The table
// is made by a script run beforehand, so the window meets it as a file.
TEST_F(MessageWindowTest, OpenShowModesAndHeaders) {
  const testing::RunResult made = testing::RunProgram(
      "-",
      "Tarnwick(1)\n"
      "Tarnwick(33, \"crew\", 4, \"NAME,C,10,AGE,N,3,0,BORN,D,NOTE,M\", 0)\n"
      "Tarnwick(30, \"\", 0, \"NAME,Ann\" & RETURN & \"AGE,42\" & RETURN & \"BORN,19830502\")\n"
      "Tarnwick(30, \"\", 0, \"NAME,Bo, Jr\" & RETURN & \"AGE,7\")\n"
      "Tarnwick(30, \"\", 0, \"NAME,Cy\" & RETURN & \"AGE,100\")\n"
      "Tarnwick(15, 3, 3)\n"
      "Tarnwick(10, 2)\n"
      "Tarnwick(25, \"NOTE\", \"two\" & RETURN & \"lines\")\n"
      "Tarnwick(2)\n");
  ASSERT_EQ(made.status, 0) << made.err;
  Window window(dir_.path());
  ASSERT_TRUE(window.started());
  const std::string steps[][2] = {
      // {keys typed, text that must follow}; the prompt "> " follows each.
      {"", ""},
      {".open crew\r", "table 1: crew, 3 records\r\n"},
      {".mode column\r", ""},
      {".show 2\r",
       "#  NAME    AGE  BORN      NOTE\r\n"
       "1  Ann      42  19830502\r\n"
       "2  Bo, Jr    7            two\\rlines\r\n"},
      // The next .show goes on after the last record shown; a deleted record is marked.
      {".show\r", " #  NAME  AGE  BORN  NOTE\r\n3*  Cy    100\r\n(end of table)\r\n"},
      {"Tarnwick(11)\r", ""},
      {".mode csv\r", ""},
      {".show 2\r",
       "#,NAME,AGE,BORN,NOTE\r\n1,Ann,42,19830502,\r\n2,\"Bo, Jr\",7,,\"two\rlines\"\r\n"},
      {".headers off\r", ""},
      {"Tarnwick(11)\r", ""},
      {".show 1\r", "\r\n1,Ann,42,19830502,\r\n"},
      {"put [1, \"a,b\"]\r", "1,\"a,b\"\r\n"},
      {".mode json\r", ""},
      {".show\r",
       "{\"_record\": 2, \"NAME\": \"Bo, Jr\", \"AGE\": 7, \"BORN\": null, \"NOTE\": "
       "\"two\\rlines\"}\r\n"
       "{\"_record\": 3, \"_deleted\": true, \"NAME\": \"Cy\", \"AGE\": 100, \"BORN\": null, "
       "\"NOTE\": \"\"}\r\n(end of table)\r\n"},
      {"put [1, \"a\", VOID, 2.5]\r", "[1, \"a\", null, 2.5000]\r\n"},
      {".mode line\r", ""},
      {"Tarnwick(11)\r", ""},
      {".show 1\r", "   # = 1\r\nNAME = Ann\r\n AGE = 42\r\nBORN = 19830502\r\nNOTE = \r\n"},
      {".mode plain\r", ""},
      {".headers on\r", ""},
      {".show 1\r", "#\tNAME\tAGE\tBORN\tNOTE\r\n2\tBo, Jr\t7\t\ttwo\\rlines\r\n"},
      {".mode literal\r", ""},
      {"Tarnwick(11)\r", ""},
      {".show 1\r", "-- 1, \"Ann\", \"42\", \"19830502\", \"\"\r\n"},
      {"put \"x\"\r", "-- \"x\"\r\n"},
      {".mode table\r", "error: .mode takes plain, literal, column, csv, json or line"},
      {".headers maybe\r", "error: .headers takes on or off"},
      {".open nothere\r", "(status -120"},
      {".show 0\r", "error: .show takes a number of records above 0"},
      // Tab completes a dot command in the terminal itself.
      {".tab\t\r", "*   1  crew"},
  };
  for (const auto& [keys, expected] : steps) {
    SCOPED_TRACE(keys);
    if (!keys.empty()) window.Type(keys);
    ASSERT_TRUE(window.WaitFor(expected)) << "screen:\n" << window.screen();
    ASSERT_TRUE(window.WaitFor("> ")) << "screen:\n" << window.screen();
  }
  window.Type(".quit\r");
  EXPECT_EQ(window.Wait(), 0) << window.screen();
}

TEST_F(MessageWindowTest, CtrlDEndsTheWindowAndStopsTheEngine) {
  Window window(dir_.path());
  ASSERT_TRUE(window.started());
  ASSERT_TRUE(window.WaitFor("> "));
  window.Type("put Tarnwick(33, \"t\", 1, \"A,C,1\", 0)\r");
  ASSERT_TRUE(window.WaitFor("-- \"1\""));
  ASSERT_TRUE(window.WaitFor("> "));
  // A Ctrl-D typed in the instant between the prompt and the line editor taking the terminal
  // is lost in the terminal's change of mode (and leaves the editor's line not quite empty),
  // so after an empty line it is typed again until the window ends.
  int status = -1;
  for (int tries = 0; tries < 30 && status < 0; ++tries) {
    window.TypeIfOpen("\x04");
    status = window.WaitBriefly();
    if (status < 0) {
      window.TypeIfOpen("\r");
      window.WaitFor("> ", 1000);
    }
  }
  EXPECT_EQ(status, 0) << window.screen();
  // The engine was stopped and the table closed: the file is whole.
  EXPECT_EQ(testing::ReadFileBytes("T.DBF").size(), 66u);
}

// On a terminal an import draws its progress on standard error; the tools tests check that
// nothing of it reaches a file or pipe.
TEST_F(MessageWindowTest, ImportShowsProgressOnATerminal) {
  std::string csv = "NAME\n";
  for (int i = 0; i < 300; ++i)
    csv += "N" + std::to_string(i) + "\n";
  testing::WriteFileBytes("names.csv", csv);
  Window window(dir_.path(), {"import", "names", "names.csv", "--create", "NAME,C,8"});
  ASSERT_TRUE(window.started());
  EXPECT_TRUE(window.WaitFor("importing ["));
  EXPECT_TRUE(window.WaitFor("] 100%"));
  EXPECT_TRUE(window.WaitFor("names: 300 records appended"));
  EXPECT_EQ(window.Wait(), 0) << window.screen();
}

}  // namespace
}  // namespace tarnwick

#endif
