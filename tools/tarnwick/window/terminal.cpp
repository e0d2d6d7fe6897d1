#include "window/terminal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "script/interrupt.h"

#ifdef TARNWICK_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace tarnwick::script {

namespace {

extern "C" void OnInterrupt(int) {
  RequestInterrupt();
}

#ifdef _WIN32

void CatchInterrupt() {
  std::signal(SIGINT, OnInterrupt);
}
void ReleaseInterrupt() {
  std::signal(SIGINT, SIG_DFL);
}

#else

struct sigaction previousAction;

// Without SA_RESTART: a Ctrl-C at the prompt ends the blocked read, so the line is dropped at
// once instead of after the next key.
void CatchInterrupt() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, &previousAction);
}
void ReleaseInterrupt() {
  sigaction(SIGINT, &previousAction, nullptr);
}

#endif

#ifdef TARNWICK_HAVE_LIBEDIT

std::string HistoryPath() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != 0 ? std::string(home) + "/.tarnwick_history" : std::string();
}

#endif

}  // namespace

#ifdef TARNWICK_HAVE_LIBEDIT

// libedit catches the signals itself while it reads a line (rl_catch_signals): it puts the
// terminal back in its normal mode, then hands the signal on to our handler, and the read
// answers no line.
void OpenTerminal() {
  rl_catch_signals = 1;
  CatchInterrupt();
  std::string path = HistoryPath();
  if (!path.empty()) read_history(path.c_str());
}

void CloseTerminal() {
  std::string path = HistoryPath();
  if (!path.empty()) write_history(path.c_str());
  ReleaseInterrupt();
}

ReadResult ReadLine(const char* prompt, std::string* line) {
  std::fflush(stdout);
  ClearInterrupt();
  char* text = readline(prompt);
  if (TakeInterrupt()) {
    std::free(text);
    std::fputs("^C\n", stdout);
    return ReadResult::kInterrupted;
  }
  if (text == nullptr) return ReadResult::kEnd;
  line->assign(text);
  if (!line->empty()) add_history(text);
  std::free(text);
  return ReadResult::kLine;
}

#else

void OpenTerminal() {
  CatchInterrupt();
}

void CloseTerminal() {
  ReleaseInterrupt();
}

ReadResult ReadLine(const char* prompt, std::string* line) {
  std::fputs(prompt, stdout);
  std::fflush(stdout);
  ClearInterrupt();
  line->clear();
  int c;
  while ((c = std::getchar()) != EOF && c != '\n')
    line->push_back(static_cast<char>(c));
  if (TakeInterrupt()) {
    std::clearerr(stdin);
    std::fputs("^C\n", stdout);
    return ReadResult::kInterrupted;
  }
  if (c == EOF && line->empty()) return ReadResult::kEnd;
  return ReadResult::kLine;
}

#endif

}  // namespace tarnwick::script
