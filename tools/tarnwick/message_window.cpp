/*
 * Runs statements typed at a prompt, one interpreter and one host serving the whole session, so
 * variables last from one statement to the next. Lines gather in a buffer that is parsed afresh
 * after each one: a block still open keeps the buffer, and success or another error empties it.
 * Input comes through libedit with a saved history, or else through plain stdio.
 */
#include "message_window.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/script_entry.h"
#include "interpreter.h"
#include "parser.h"
#include "script_error.h"

#ifdef TARNWICK_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace tarnwick::script {

namespace {

constexpr char kPrompt[] = "> ";
constexpr char kContinuationPrompt[] = "... ";

#ifdef TARNWICK_HAVE_LIBEDIT

// Without a usable HOME the path is empty, and the history is neither read nor written.
std::string HistoryPath() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != 0 ? std::string(home) + "/.tarnwick_history" : std::string();
}

bool ReadLine(const char* prompt, std::string* line) {
  std::fflush(stdout);
  char* text = readline(prompt);
  if (text == nullptr) return false;
  line->assign(text);
  if (!line->empty()) add_history(text);
  // readline hands over allocated memory, and add_history keeps its own copy.
  std::free(text);
  return true;
}

void OpenHistory() {
  std::string path = HistoryPath();
  if (!path.empty()) read_history(path.c_str());
}

void SaveHistory() {
  std::string path = HistoryPath();
  if (!path.empty()) write_history(path.c_str());
}

#else

bool ReadLine(const char* prompt, std::string* line) {
  std::fputs(prompt, stdout);
  std::fflush(stdout);
  line->clear();
  int c;
  while ((c = std::getchar()) != EOF && c != '\n')
    line->push_back(static_cast<char>(c));
  // A last line without a line break still counts; only an end of input with nothing read ends the
  // session.
  return c != EOF || !line->empty();
}

void OpenHistory() {}
void SaveHistory() {}

#endif

}  // namespace

int RunMessageWindow(EmbeddedHost& host) {
  std::printf("Tarnwick message window (engine %s). One statement a line; Ctrl-D ends.\n",
              kVersionText);
  OpenHistory();
  Interpreter interpreter(host, stdout);
  std::string pending;  // lines of a block not yet closed
  std::string line;
  while (ReadLine(pending.empty() ? kPrompt : kContinuationPrompt, &line)) {
    pending.append(line).push_back('\n');
    try {
      Script script = ParseScript(pending, host.messageTable());
      interpreter.Run(script);
    } catch (const ScriptError& error) {
      if (error.incomplete) continue;  // an 'if' or 'repeat' still waits for its end
      std::fflush(stdout);
      std::fprintf(stderr, "error: %s\n", error.message.c_str());
    }
    pending.clear();
  }
  std::printf("\n");
  SaveHistory();
  return 0;
}

}  // namespace tarnwick::script
