#include "window/message_window.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/status_meanings.h"
#include "common/text_files.h"
#include "host/script_entry.h"
#include "script/interpreter.h"
#include "script/parser.h"
#include "script/script_error.h"
#include "table_tools/table_files.h"
#include "table_tools/tool_engine.h"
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
    "  .mode plain        put prints texts as they are\n"
    "  .mode literal      put prints texts as literals (the default)\n"
    "  .quit              leave (so does Ctrl-D); the engine is stopped, tables closed\n"
    "Ctrl-C drops the line being typed, or stops a running statement at its next step.\n"
    "After an answer with a negative status what went wrong is printed (see errorText()).\n";

int ToInt(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// The tables and indexes opened in this window, learnt from the engine calls' answers: the
// engine has no command that names the file behind a table number. The engine is asked
// whether each is still open before it is shown.
class WindowObserver : public RunObserver {
 public:
  explicit WindowObserver(EmbeddedHost& host) : host_(host) {}

  void BeforeStatement(const Stmt&) override {}

  void AfterEngineCall(int, const std::vector<Value>& args, const Value& result) override {
    called_ = true;
    int command = args.empty() ? 0 : ToInt(args[0].Text());
    int answer = ToInt(result.Text());
    std::string name = args.size() > 1 ? args[1].Text() : std::string();
    if (args.size() > 2 && (command == 3 || command == 51 || command == 7 || command == 52) &&
        !args[2].Text().empty()) {
      name = args[2].Text() + name;  // the folder goes before the name
    }
    switch (command) {
      case 3:
      case 33:
      case 51:
        if (answer > 0) {
          tables_[answer] = name;
          indexes_.erase(answer);
        }
        break;
      case 4:
        if (answer == 0 && args.size() > 1) Forget(ToInt(args[1].Text()));
        break;
      case 2:
      case 6:
        tables_.clear();
        indexes_.clear();
        break;
      case 7:
      case 31:
      case 52:
        if (answer > 0) indexes_[CurrentTable()][answer] = name;
        break;
      case 8:
        if (answer == 0 && args.size() > 1) indexes_[CurrentTable()].erase(ToInt(args[1].Text()));
        break;
      default:
        break;
    }
  }

  // Whether an engine call ran since the last ask.
  bool TakeCalled() { return std::exchange(called_, false); }

  void ListTables() {
    Quietly([&] {
      int current = CurrentTable();
      std::vector<int> gone;
      if (tables_.empty()) std::printf("no open tables\n");
      for (const auto& [number, name] : tables_) {
        if (!Select(number)) {
          gone.push_back(number);
          continue;
        }
        std::string count = host_.Call({"19"});
        std::printf("%c %3d  %-30s %s records\n", number == current ? '*' : ' ', number,
                    name.c_str(), count.c_str());
      }
      for (int number : gone)
        Forget(number);
      if (current > 0) Select(current);
    });
  }

  void ShowSchema(int table) {
    Quietly([&] {
      int current = CurrentTable();
      if (table <= 0) table = current;
      if (table <= 0 || !Select(table)) {
        std::printf("no table %d is open\n", table);
        return;
      }
      std::string structure = host_.Call({"29"});
      std::printf("table %d%s%s\n", table, tables_.count(table) ? ": " : "",
                  tables_.count(table) ? tables_[table].c_str() : "");
      for (const tool::FieldInfo& field : tool::ParseStructure(structure))
        std::printf("  %-10s %c %4d %2d\n", field.name.c_str(), field.type, field.length,
                    field.decimals);
      if (current > 0) Select(current);
    });
  }

  void ListIndexes(int table) {
    Quietly([&] {
      if (table <= 0) table = CurrentTable();
      const std::map<int, std::string>& list = indexes_[table];
      if (list.empty()) std::printf("no indexes opened on table %d\n", table);
      for (const auto& [number, name] : list) {
        std::string path = tool::FindDataFile(name, ".NDX");
        std::optional<std::string> key =
            path.empty() ? std::nullopt : tool::ReadIndexExpression(path);
        std::printf("  %3d  %-30s %s\n", number, name.c_str(),
                    key ? key->c_str() : "(the file cannot be read)");
      }
    });
  }

 private:
  // Runs window work that calls the engine, leaving gDBErrorFlag as the user's last call left
  // it.
  template <typename Work>
  void Quietly(Work work) {
    Value status = host_.Global("gDBErrorFlag");
    work();
    host_.SetGlobal("gDBErrorFlag", status);
  }

  int CurrentTable() {
    Value status = host_.Global("gDBErrorFlag");
    int current = ToInt(host_.Call({"36"}));
    host_.SetGlobal("gDBErrorFlag", status);
    return current;
  }

  bool Select(int table) {
    host_.Call({"5", std::to_string(table)});
    return host_.GlobalText("gDBErrorFlag") == std::to_string(table - 1);
  }

  void Forget(int table) {
    tables_.erase(table);
    indexes_.erase(table);
  }

  EmbeddedHost& host_;
  bool called_ = false;
  std::map<int, std::string> tables_;
  std::map<int, std::map<int, std::string>> indexes_;
};

// The optional table number after a dot command: 0 when absent.
int TableArgument(const std::string& rest) {
  return rest.empty() ? 0 : ToInt(rest);
}

class MessageWindow {
 public:
  MessageWindow(EmbeddedHost& host, const RunOptions& options)
      : host_(host), observer_(host), interpreter_(host, stdout, &observer_) {
    interpreter_.SetPlain(options.plain, true);
  }

  int Run() {
    std::string started = host_.Call({"1"});
    std::printf(
        "Tarnwick message window (engine %s, %s). Type .help for help; .quit or Ctrl-D ends.\n",
        kVersionText, started == "0" ? "started" : ("start answered " + started).c_str());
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
        pending.clear();
        continue;
      }
      if (pending.empty() && IsDotCommand(line)) {
        if (!RunDotCommand(line)) break;
        continue;
      }
      pending.append(line).push_back('\n');
      if (RunText(pending, "") == kIncomplete) continue;
      pending.clear();
    }
    CloseTerminal();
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
    try {
      Script script = ParseScript(text, host_.messageTable());
      observer_.TakeCalled();
      interpreter_.Run(script);
    } catch (const ScriptError& error) {
      if (error.incomplete && name.empty()) return kIncomplete;
      std::fflush(stdout);
      if (name.empty()) {
        std::fprintf(stderr, "error: %s\n", error.message.c_str());
      } else {
        std::fprintf(stderr, "%s:%d: %s\n", name.c_str(), error.line, error.message.c_str());
      }
    }
    ShowFailure();
    return kDone;
  }

  // The meaning of a negative status left by the statement's engine calls, on its own line.
  void ShowFailure() {
    int code = 0;
    if (observer_.TakeCalled() && LastStatus(host_, &code) && code < 0) {
      std::printf("(status %s)\n", DescribeFailure(host_, code).c_str());
    }
    std::fflush(stdout);
  }

  // False for .quit.
  bool RunDotCommand(const std::string& line) {
    size_t start = line.find('.');
    size_t end = line.find_first_of(" \t", start);
    std::string command = line.substr(start, end == std::string::npos ? end : end - start);
    std::string rest;
    if (end != std::string::npos) {
      size_t from = line.find_first_not_of(" \t", end);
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
      if (rest == "plain" || rest == "literal") {
        interpreter_.SetPlain(rest == "plain", true);
      } else {
        std::fprintf(stderr, "error: .mode takes plain or literal\n");
      }
    } else {
      std::fprintf(stderr, "error: unknown window command '%s' (try .help)\n", command.c_str());
    }
    std::fflush(stdout);
    return true;
  }

  EmbeddedHost& host_;
  WindowObserver observer_;
  Interpreter interpreter_;
};

}  // namespace

int RunMessageWindow(EmbeddedHost& host, const RunOptions& options) {
  return MessageWindow(host, options).Run();
}

}  // namespace tarnwick::script
