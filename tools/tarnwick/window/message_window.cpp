/*
 * Runs the interactive session: it reads lines, sends dot commands to their handlers and
 * everything else to the parser and interpreter, and prints what came of it. Lines of an open
 * block gather in a buffer that is parsed again from its start with each new line, until it is
 * complete. The interpreter reports engine calls to the observer, which remembers open tables and
 * whether a call was made; that mark decides if a failing status is explained. One flag, shared by
 * statements, .open and .show, tells whether the next .show goes on after the last record shown.
 */
#include "window/message_window.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/status_meanings.h"
#include "common/text_files.h"
#include "host/script_entry.h"
#include "script/interpreter.h"
#include "script/parser.h"
#include "script/script_error.h"
#include "window/completion.h"
#include "window/display_modes.h"
#include "window/open_tables.h"
#include "window/record_display.h"
#include "window/show_records.h"
#include "window/terminal.h"

namespace tarnwick::script {

namespace {

constexpr char kPrompt[] = "> ";
constexpr char kContinuationPrompt[] = "... ";

constexpr char kHelp[] =
    "One statement a line, e.g. put Tarnwick(19); 'if' and 'repeat' blocks go on until\n"
    "their 'end'. The engine is started. Window commands:\n"
    "  .help              this text\n"
    "  .tables            the open tables: number, file, record count (* is current)\n"
    "  .schema [N]        the fields of table N (default: the current table)\n"
    "  .indexes [N]       the indexes opened on table N, with their key expressions\n"
    "  .read FILE.tws     run a script file here, in this window's globals\n"
    "  .open FILE         open a table (command 3) and make it the current one\n"
    "  .show [N]          the next N records (10) of the current table, from its current\n"
    "                     record in the active order, in the display mode\n"
    "  .mode MODE         how put and .show print: literal (the default: texts as\n"
    "                     literals), plain (texts as they are), column (aligned),\n"
    "                     csv, json (one object a record), line (one field a line)\n"
    "  .headers on|off    the line of field names in .show's plain, column and csv\n"
    "  .quit              leave (so does Ctrl-D); the engine is stopped, tables closed\n"
    "Tab completes dot commands, field names of open tables and table file names.\n"
    "Ctrl-C drops the line being typed, or stops a running statement at its next step.\n"
    "After an answer with a negative status what went wrong is printed (see errorText()).\n";

// Reads leading digits and ignores the rest: "12abc" gives 12, while an empty text or "abc" gives
// 0.
int ToInt(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

constexpr int kDefaultShowCount = 10;

// The optional table number after a dot command: 0 when absent.
int TableArgument(const std::string& rest) {
  return rest.empty() ? 0 : ToInt(rest);
}

class MessageWindow {
 public:
  MessageWindow(EmbeddedHost& host, const RunOptions& options)
      : host_(host), observer_(host), interpreter_(host, stdout, &observer_) {
    SetMode(options.plain ? DisplayMode::kPlain : DisplayMode::kLiteral);
  }

  int Run() {
    std::string started = host_.Call({"1"});
    std::printf(
        "Tarnwick message window (engine %s, %s). Type .help for help; .quit or Ctrl-D ends.\n",
        kVersionText, started == "0" ? "started" : ("start answered " + started).c_str());
    // The completer runs while a line is being typed and makes engine calls of its own. FieldNames
    // puts gDBErrorFlag and the current table back, so pressing Tab does not disturb the next
    // statement.
    SetCompleter([this](const std::string& line, size_t start, size_t end) {
      CompletionSources sources;
      sources.fieldNames = observer_.FieldNames();
      return CompleteWord(line, start, end, sources);
    });
    OpenTerminal();
    std::string pending;  // lines of a block not yet closed
    std::string line;
    for (;;) {
      ReadResult read = ReadLine(pending.empty() ? kPrompt : kContinuationPrompt, &line);
      if (read == ReadResult::kEnd) {
        std::printf("\n");
        break;
      }
      if (read == ReadResult::kInterrupted) {
        // An interrupt drops the whole unfinished block, not just its last line, and the first
        // prompt comes back.
        pending.clear();
        continue;
      }
      // Inside an open block a line starting with a dot is not a window command; it goes to the
      // parser with the rest of the block.
      if (pending.empty() && IsDotCommand(line)) {
        if (!RunDotCommand(line)) break;
        continue;
      }
      pending.append(line).push_back('\n');
      // The buffer is kept only while the parser wants more lines. After a run or any other error
      // it is cleared, so a bad statement is not parsed again with the next line.
      if (RunText(pending, "") == kIncomplete) continue;
      pending.clear();
    }
    CloseTerminal();
    // The completer holds a pointer to this object, so it must be removed before the object is
    // destroyed.
    SetCompleter(nullptr);
    return 0;
  }

 private:
  enum Outcome { kDone, kIncomplete };

  static bool IsDotCommand(const std::string& line) {
    size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line[first] == '.';
  }

  // Parses and runs a text; `name` is empty for typed lines, else the file it came from.
  Outcome RunText(const std::string& text, const std::string& name) {
    showContinues_ = false;  // a statement may move the current record
    try {
      // The whole text is parsed before any of it runs, so a block that turns out to be unclosed
      // here has had no effect yet and can be parsed again later.
      Script script = ParseScript(text, host_.messageTable());
      // Clears the mark left by earlier work, so that ShowFailure speaks only of calls made by
      // this text.
      observer_.TakeCalled();
      interpreter_.Run(script);
    } catch (const ScriptError& error) {
      // Only typed text can be continued. A file that ends inside a block has no more lines to
      // come, so it is reported as an error with its name and line.
      if (error.incomplete && name.empty()) return kIncomplete;
      // Output printed before the error has to appear ahead of it, although the two go to
      // different streams.
      std::fflush(stdout);
      if (name.empty()) {
        std::fprintf(stderr, "error: %s\n", error.message.c_str());
      } else {
        std::fprintf(stderr, "%s:%d: %s\n", name.c_str(), error.line, error.message.c_str());
      }
    }
    // Also reached after an error, since engine calls made before it may have left a negative
    // status.
    ShowFailure();
    return kDone;
  }

  // The meaning of a negative status left by the statement's engine calls, on its own line.
  void ShowFailure() {
    int code = 0;
    // TakeCalled comes first so that the mark is cleared whatever the status is. Without a call,
    // an old negative status would be explained again after each statement.
    if (observer_.TakeCalled() && LastStatus(host_, &code) && code < 0) {
      std::printf("(status %s)\n", DescribeFailure(host_, code).c_str());
    }
    std::fflush(stdout);
  }

  // plain and literal are the interpreter's own forms; the others are asked of the display.
  void SetMode(DisplayMode mode) {
    mode_ = mode;
    interpreter_.SetPlain(mode == DisplayMode::kPlain, true);
    if (mode == DisplayMode::kPlain || mode == DisplayMode::kLiteral) {
      // Takes away a printer set by an earlier mode; csv, for one, would otherwise go on shaping
      // what put prints.
      interpreter_.SetPutPrinter(nullptr);
    } else {
      interpreter_.SetPutPrinter([mode](const Value& value) { return ValueDisplay(value, mode); });
    }
  }

  // .open FILE: the scripts' open (command 3), then a select, since an open of a table that is
  // open already leaves the current table as it was.
  void OpenTable(const std::string& file) {
    if (file.empty()) {
      std::fprintf(stderr, "error: .open needs a table file name\n");
      return;
    }
    std::vector<Value> args = {Value::String("3"), Value::String(file)};
    Value answer = Value::String(host_.Call({"3", file}));
    // This open went straight to the host, so the observer is told by hand. It then knows the file
    // behind the number, and it sets the mark without which ShowFailure would say nothing about a
    // failed open.
    observer_.AfterEngineCall(0, args, answer);
    int table = ToInt(answer.Text());
    if (table > 0) {
      host_.Call({"5", answer.Text()});
      // The select leaves its own status (for table 3, OpenTables::Select expects 2). The open's
      // answer is put back here and again after the record count, so a script sees the status of
      // the open.
      host_.SetGlobal("gDBErrorFlag", answer);
      std::printf("table %d: %s, %s records\n", table, file.c_str(), host_.Call({"19"}).c_str());
      host_.SetGlobal("gDBErrorFlag", answer);
      showContinues_ = false;
    }
    ShowFailure();
  }

  // .show [N]: the first .show after a statement starts at the current record; the next ones
  // go on after the last record shown.
  void ShowRecords(const std::string& rest) {
    // A text that is no number becomes 0 and is refused below together with negative counts.
    int count = rest.empty() ? kDefaultShowCount : ToInt(rest);
    if (count <= 0) {
      std::fprintf(stderr, "error: .show takes a number of records above 0\n");
      return;
    }
    ShownRecords shown;
    int status = 0;
    // The third argument is true when the current record has not been shown yet, and false when
    // .show is to go on behind it.
    bool read = ReadShownRecords(host_, count, !showContinues_, &shown, &status);
    // The status is reported right here, so the mark is dropped to keep a later ShowFailure from
    // repeating it.
    observer_.TakeCalled();
    // Records read before a failure are still printed, ahead of the status line.
    if (!shown.records.empty()) {
      std::string text = RecordsDisplay(shown.columns, shown.records, mode_, headers_);
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
    if (!read) {
      std::printf("(status %s)\n", DescribeFailure(host_, status).c_str());
    } else if (shown.atEnd) {
      std::printf("(end of table)\n");
    }
    // After a failure or the end of the table the next .show starts again from the current record.
    showContinues_ = read && !shown.atEnd;
  }

  // False for .quit.
  bool RunDotCommand(const std::string& line) {
    // IsDotCommand has made sure that the first character that is not blank is a dot, so this
    // search cannot fail.
    size_t start = line.find('.');
    size_t end = line.find_first_of(" \t", start);
    std::string command = line.substr(start, end == std::string::npos ? end : end - start);
    std::string rest;
    if (end != std::string::npos) {
      size_t from = line.find_first_not_of(" \t", end);
      // Only the outer blanks are cut: " .open  my file.dbf " gives the command .open and the
      // argument "my file.dbf".
      size_t to = line.find_last_not_of(" \t");
      if (from != std::string::npos) rest = line.substr(from, to - from + 1);
    }
    if (command == ".quit" || command == ".exit") return false;
    if (command == ".help") {
      std::fputs(kHelp, stdout);
    } else if (command == ".tables") {
      observer_.ListTables();
    } else if (command == ".schema") {
      observer_.ShowSchema(TableArgument(rest));
    } else if (command == ".indexes") {
      observer_.ListIndexes(TableArgument(rest));
    } else if (command == ".read") {
      std::string text;
      if (rest.empty()) {
        std::fprintf(stderr, "error: .read needs a file name\n");
      } else if (!ReadWholeFile(rest, &text)) {
        std::fprintf(stderr, "error: cannot read '%s'\n", rest.c_str());
      } else {
        RunText(text, rest);
      }
    } else if (command == ".mode") {
      DisplayMode mode;
      // An unknown name leaves mode unset, so it is used only on true and the display stays as it
      // was.
      if (ParseDisplayMode(rest, &mode)) {
        SetMode(mode);
      } else {
        std::fprintf(stderr, "error: .mode takes plain, literal, column, csv, json or line\n");
      }
    } else if (command == ".headers") {
      if (rest == "on" || rest == "off") {
        headers_ = rest == "on";
      } else {
        std::fprintf(stderr, "error: .headers takes on or off\n");
      }
    } else if (command == ".open") {
      OpenTable(rest);
    } else if (command == ".show") {
      ShowRecords(rest);
    } else {
      std::fprintf(stderr, "error: unknown window command '%s' (try .help)\n", command.c_str());
    }
    std::fflush(stdout);
    return true;
  }

  EmbeddedHost& host_;
  // Must stay declared before interpreter_, which is given its address: members are built in this
  // order and destroyed in reverse, so the observer outlives its user.
  OpenTables observer_;
  Interpreter interpreter_;
  DisplayMode mode_ = DisplayMode::kLiteral;
  bool headers_ = true;
  bool showContinues_ = false;  // the current record is the last one .show printed
};

}  // namespace

int RunMessageWindow(EmbeddedHost& host, const RunOptions& options) {
  return MessageWindow(host, options).Run();
}

}  // namespace tarnwick::script
