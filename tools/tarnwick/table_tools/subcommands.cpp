#include "table_tools/subcommands.h"

#include <cstdio>

#include "table_tools/tool_commands.h"
#include "table_tools/tool_engine.h"

namespace tarnwick::tool {

namespace {

struct OptionRule {
  const char* name;
  bool takesValue;
  bool valueOptional = false;  // --repair or --repair=memos
};

struct Subcommand {
  const char* name;
  int minPositional;
  int maxPositional;  // -1: any number
  std::vector<OptionRule> options;
  int (*run)(const ToolArgs&, const HostFactory&);
  const char* usage;
};

const std::vector<Subcommand>& Subcommands() {
  static const std::vector<Subcommand> kSubcommands = {
      {"info", 1, 1, {}, RunInfo, "tarnwick info FILE.DBF"},
      {"dump",
       1,
       1,
       {{"--csv", false},
        {"--json", false},
        {"--index", true},
        {"--deleted", false},
        {"--fields", true},
        {"--encoding", true},
        {"--lossy", false},
        {"--skip-bad", false}},
       RunDump,
       "tarnwick dump FILE.DBF [--csv | --json] [--index FILE.NDX] [--deleted] [--fields A,B] "
       "[--encoding CP] [--lossy] [--skip-bad]"},
      {"check",
       1,
       -1,
       {{"--repair", false, true}},
       RunCheck,
       "tarnwick check FILE.DBF [FILE.NDX...] [--repair | --repair=memos]"},
      {"import",
       2,
       2,
       {{"--create", true}, {"--encoding", true}},
       RunImport,
       "tarnwick import FILE.DBF FILE.csv [--create \"NAME,C,20;AGE,N,3,0\"] [--encoding CP]"},
      {"index",
       3,
       3,
       {{"--unique", false}},
       RunIndex,
       "tarnwick index FILE.DBF NAME.NDX \"EXPR\" [--unique]"},
      {"compact", 1, 1, {}, RunCompact, "tarnwick compact FILE.DBF"},
      {"export",
       1,
       -1,
       {{"--sqlite", true},
        {"--postgres", true},
        {"--index", true},
        {"--encoding", true},
        {"--lossy", false}},
       RunExport,
       "tarnwick export FILE.DBF (--sqlite FILE.db | --postgres FILE.sql) "
       "[--index FILE.NDX [FILE.NDX...]] [--encoding CP] [--lossy]"},
  };
  return kSubcommands;
}

int UsageError(const Subcommand& command, const std::string& message) {
  std::fprintf(stderr, "tarnwick %s: %s\nusage: %s\n", command.name, message.c_str(),
               command.usage);
  return 1;
}

}  // namespace

bool IsSubcommand(const std::string& word) {
  for (const Subcommand& command : Subcommands()) {
    if (word == command.name) return true;
  }
  return false;
}

int RunSubcommand(const std::string& name, const std::vector<std::string>& args,
                  const HostFactory& openHost) {
  const Subcommand* command = nullptr;
  for (const Subcommand& candidate : Subcommands()) {
    if (name == candidate.name) command = &candidate;
  }
  if (command == nullptr) return ToolError("no tool named '" + name + "'");
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("usage: %s\n", command->usage);
    return 0;
  }
  ToolArgs parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string option = arg;
    std::string value;
    bool inlineValue = false;
    size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      option = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      inlineValue = true;
    }
    const OptionRule* rule = nullptr;
    for (const OptionRule& candidate : command->options) {
      if (option == candidate.name) rule = &candidate;
    }
    if (rule == nullptr) return UsageError(*command, "unknown option '" + option + "'");
    if (rule->takesValue && !inlineValue) {
      if (i + 1 >= args.size()) return UsageError(*command, option + " needs a value");
      value = args[++i];
    } else if (!rule->takesValue && inlineValue && !rule->valueOptional) {
      return UsageError(*command, option + " takes no value");
    }
    parsed.options[option] = value;
  }
  int count = static_cast<int>(parsed.positional.size());
  if (count < command->minPositional ||
      (command->maxPositional >= 0 && count > command->maxPositional)) {
    return UsageError(*command, "wrong number of file arguments");
  }
  return command->run(parsed, openHost);
}

int RunIndex(const ToolArgs& args, const HostFactory& openHost) {
  std::unique_ptr<EmbeddedHost> host = openHost();
  if (host == nullptr) return 1;
  ToolEngine engine(*host);
  const std::string& table = args.positional[0];
  const std::string& index = args.positional[1];
  const std::string& expression = args.positional[2];
  if (!engine.OpenTable(table, false)) return 1;
  // An existing index file is rebuilt in place with the new key (noOverwrite 0).
  engine.Call({"31", index, expression, args.Has("--unique") ? "1" : "0", "0"});
  if (engine.Status() <= 0) return ToolError(index + ": " + engine.Failure());
  std::string count = engine.Call({"19"});
  std::printf("%s: %s records indexed on %s\n", index.c_str(), count.c_str(), expression.c_str());
  return 0;
}

}  // namespace tarnwick::tool
