#include "window/terminal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "script/interrupt.h"
#include "window/completion.h"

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

Completer completer;
std::vector<std::string> offered;  // the words of the completion under way

// libedit's generator: the state is 0 for the first word, then counts up; each word is
// handed over in malloc'd memory, which libedit frees.
char* NextOffered(const char*, int state) {
  size_t at = static_cast<size_t>(state);
  return at < offered.size() ? strdup(offered[at].c_str()) : nullptr;
}

// The words for the text between start and end of the line; no fallback to file names when
// there are none (the completer offers the files that make sense).
char** Complete(const char* text, int start, int end) {
  rl_attempted_completion_over = 1;
  if (!completer) return nullptr;
  std::string line(rl_line_buffer != nullptr ? rl_line_buffer : "");
  offered = completer(line, static_cast<size_t>(start), static_cast<size_t>(end));
  if (offered.empty()) return nullptr;
  // A word completed inside a quoted text ends the text, not the word with a blank in it.
  rl_completion_append_character = CompletionEnd(line, static_cast<size_t>(start));
  return rl_completion_matches(text, NextOffered);
}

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
  // libedit takes the characters as a writable text of its own.
  static std::string wordBreaks = kCompletionWordBreaks;
  rl_completer_word_break_characters = wordBreaks.data();
  rl_attempted_completion_function = Complete;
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

void SetCompleter(Completer newCompleter) {
  completer = std::move(newCompleter);
}

#else

void SetCompleter(Completer) {}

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
