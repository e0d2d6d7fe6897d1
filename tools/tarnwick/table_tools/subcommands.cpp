/*
 * Describes the command line of each tool in one table and does the parsing, checking and help
 * text from it. RunSubcommand finds the entry by name, sorts the arguments into files and options
 * by the entry's rules, checks the number of files and calls the entry's run function. A bad
 * option or file count ends in UsageError before the tool starts. PrintHelp and SubcommandList lay
 * out the same table through Wrapped, so an option added to it is both parsed and listed in the
 * help. What an option's value means, and which options go together, is left to the run functions.
 */
#include "table_tools/subcommands.h"

#include <cstdio>

#include "table_tools/tool_commands.h"
#include "table_tools/tool_engine.h"

namespace tarnwick::tool {

namespace {

// An option with takesValue accepts both "--limit 5" and "--limit=5". valueOptional matters only
// when takesValue is false, and then the value must be joined by "=": in "--repair memos" the
// second word counts as a file argument.
struct OptionRule {
  const char* name;
  bool takesValue;
  bool valueOptional;  // --repair or --repair=memos
  const char* shown;   // the option as its help line shows it ("--fields A,B")
  const char* help;
};

// The entries in Subcommands() are filled in by position, so a field added or moved here has to be
// added or moved in each of them.
struct Subcommand {
  const char* name;
  int minPositional;
  int maxPositional;  // -1: any number
  std::vector<OptionRule> options;
  // Its result is what RunSubcommand returns.
  int (*run)(const ToolArgs&, const HostFactory&);
  const char* usage;
  const char* summary;
};

const std::vector<Subcommand>& Subcommands() {
  // Built at the first call and kept until the program ends, so the pointers to entries and rules
  // that RunSubcommand holds stay valid.
  static const std::vector<Subcommand> kSubcommands = {
      {"info",
       1,
       1,
       {},
       RunInfo,
       "tarnwick info FILE.DBF | FILE.NDX",
       "Shows a table's header, fields and memo file, or an index's key, keys and pages."},
      {"dump",
       1,
       1,
       {{"--csv", false, false, "--csv", "CSV with a header line (RFC 4180, CR LF)"},
        {"--json", false, false, "--json", "one JSON object per record"},
        {"--where", true, false, "--where EXPR",
         "only the records for which the expression is true (the engine's filter)"},
        {"--limit", true, false, "--limit N", "at most N records"},
        {"--index", true, false, "--index FILE.NDX",
         "in the index's key order; an index that does not agree with the table is refused"},
        {"--deleted", false, false, "--deleted", "include the records marked deleted"},
        {"--fields", true, false, "--fields A,B", "these fields, in this order"},
        {"--encoding", true, false, "--encoding CP",
         "read the texts in code page CP instead of the table's own"},
        {"--lossy", false, false, "--lossy", "show a byte that is no character as U+FFFD"},
        {"--skip-bad", false, false, "--skip-bad",
         "leave out what cannot be read, warn, and go on (exit status 2)"}},
       RunDump,
       "tarnwick dump FILE.DBF [--csv | --json] [--where EXPR] [--limit N] [--index FILE.NDX] "
       "[--deleted] [--fields A,B] [--encoding CP] [--lossy] [--skip-bad]",
       "Prints the records of a table as aligned text, CSV or JSON lines, memo texts in full."},
      {"check",
       1,
       -1,
       {{"--repair", false, true, "--repair[=memos]",
         "let the engine fix what it can (a dead append, a count, an index that disagrees); "
         "=memos also blanks each memo pointer that leads nowhere"}},
       RunCheck,
       "tarnwick check FILE.DBF [FILE.NDX...] [--repair | --repair=memos]",
       "Looks for faults in a table, its memo file and the indexes named."},
      {"import",
       2,
       2,
       {{"--create", true, false, "--create \"NAME,C,20;AGE,N,3,0\"",
         "create the table with these fields (without it a missing table is made from the "
         "header line, its types guessed from the values)"},
        {"--dry-run", false, false, "--dry-run",
         "check every line and show the fields and the count, writing nothing"},
        {"--delimiter", true, false, "--delimiter C",
         "the character between values (default ','; '\\t' or 'tab' for a tab)"},
        {"--index", true, false, "--index FILE.NDX",
         "keep this index of the table in step (may be repeated)"},
        {"--encoding", true, false, "--encoding CP",
         "write the texts in code page CP instead of the table's own"}},
       RunImport,
       "tarnwick import FILE.DBF FILE.csv|- [--create \"NAME,C,20;AGE,N,3,0\"] [--dry-run] "
       "[--delimiter C] [--index FILE.NDX]... [--encoding CP]",
       "Appends the records of a CSV file (- reads standard input) to a table."},
      {"index",
       3,
       3,
       {{"--unique", false, false, "--unique", "each key once: a duplicate key fails the build"}},
       RunIndex,
       "tarnwick index FILE.DBF NAME.NDX \"EXPR\" [--unique]",
       "Builds an index of a table on a key expression (an existing index file is rebuilt)."},
      {"compact",
       1,
       1,
       {},
       RunCompact,
       "tarnwick compact FILE.DBF",
       "Rewrites a table's memo file with only the memos its records point to."},
      {"export",
       1,
       -1,
       {{"--sqlite", true, false, "--sqlite FILE.db",
         "into a new table of this SQLite database (made when missing)"},
        {"--postgres", true, false, "--postgres FILE.sql",
         "into a script that psql -f FILE.sql loads into PostgreSQL"},
        {"--index", true, false, "--index FILE.NDX...",
         "make an index like this one of the table, when its key is a field or a + of fields "
         "(several files may follow it, and it may be repeated)"},
        {"--encoding", true, false, "--encoding CP",
         "read the texts in code page CP instead of the table's own"},
        {"--lossy", false, false, "--lossy", "put U+FFFD for a byte that is no character"}},
       RunExport,
       "tarnwick export FILE.DBF (--sqlite FILE.db | --postgres FILE.sql) "
       "[--index FILE.NDX...]... [--encoding CP] [--lossy]",
       "Copies the records of a table, typed, with its indexes, into SQLite or PostgreSQL."},
  };
  return kSubcommands;
}

// Goes to standard error, which keeps it out of output that is being piped, and returns the status
// for the caller to pass on.
int UsageError(const Subcommand& command, const std::string& message) {
  std::fprintf(stderr, "tarnwick %s: %s\nusage: %s\n", command.name, message.c_str(),
               command.usage);
  return 1;
}

constexpr size_t kLineWidth = 79;

// `text` in lines of at most kLineWidth, broken at blanks: the first line after `first`, the
// others after `indent` blanks.
std::string Wrapped(const std::string& first, const std::string& text, size_t indent) {
  std::string out = first;
  size_t column = first.size();
  bool lineHasWord = false;
  // The end is included so that an empty last piece is handled like any other: after the last
  // word, at becomes size + 1 and the loop stops. Runs of blanks give empty words, which are
  // skipped.
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    // The 1 is the blank before the word: at column 69 a word of 10 would end at 80, so it moves
    // to the next line. The first word on a line is placed whatever its length, so an overlong
    // word sticks out and is not split.
    if (lineHasWord && column + 1 + word.size() > kLineWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      lineHasWord = false;
    }
    if (lineHasWord) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineHasWord = true;
  }
  return out + "\n";
}

int PrintHelp(const Subcommand& command) {
  constexpr size_t kOptionColumn = 24;
  std::string text = Wrapped("usage: ", command.usage, 9) + command.summary + "\n\nOptions:\n";
  auto optionLine = [&](const std::string& shown, const std::string& help) {
    std::string start = "  " + shown;
    // At least one blank must separate the option from its help. "--dry-run" takes 11 columns with
    // its indent and is padded with 13 blanks, while the long "--create" form gets a line of its
    // own and its help starts below. The test also keeps the unsigned subtraction below from
    // wrapping around.
    if (start.size() + 1 > kOptionColumn) {
      text += start + "\n";
      start.clear();
    }
    text += Wrapped(start + std::string(kOptionColumn - start.size(), ' '), help, kOptionColumn);
  };
  for (const OptionRule& option : command.options)
    optionLine(option.shown, option.help);
  // Added by hand because no entry lists it: RunSubcommand answers it before it looks at the
  // rules.
  optionLine("-h, --help", "this text");
  std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace

// The match is exact, so case counts and a shortened name is not recognised.
bool IsSubcommand(const std::string& word) {
  for (const Subcommand& command : Subcommands()) {
    if (word == command.name) return true;
  }
  return false;
}

std::string SubcommandList() {
  std::string list;
  for (const Subcommand& command : Subcommands()) {
    // Continued usage lines and the summary both start at column 6, under a usage line that starts
    // at 2.
    list += Wrapped("  ", command.usage, 6) + Wrapped("      ", command.summary, 6);
  }
  return list;
}

int RunSubcommand(const std::string& name, const std::vector<std::string>& args,
                  const HostFactory& openHost) {
  const Subcommand* command = nullptr;
  for (const Subcommand& candidate : Subcommands()) {
    if (name == candidate.name) command = &candidate;
  }
  if (command == nullptr) return ToolError("no tool named '" + name + "'");
  ToolArgs parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Arguments are taken in order, so an error in an earlier one is reported before a later
    // --help is reached. A "--help" that was consumed as the value of an option is not seen here.
    if (!optionsEnded && (arg == "--help" || arg == "-h")) return PrintHelp(*command);
    // A lone "-" is a file name: standard input, where a tool reads one.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    // From here on a name that begins with a dash is a file argument. Only the first "--" is
    // dropped, and a second one would be kept as a name.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string option = arg;
    std::string value;
    bool inlineValue = false;
    // Splits at the first "=" only, so "--where=AGE=3" gives the option --where with the value
    // AGE=3.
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
      // The next argument is taken even if it begins with a dash, and the index moves on so that
      // it is not parsed again.
      value = args[++i];
    } else if (!rule->takesValue && inlineValue && !rule->valueOptional) {
      return UsageError(*command, option + " takes no value");
    }
    // Values are collected in a list, so a repeated option such as --index keeps them all in the
    // order given. A plain flag gets an entry too, which is how a tool can tell that it was there.
    parsed.options[option].push_back(value);
  }
  int count = static_cast<int>(parsed.positional.size());
  // A negative maximum means no upper limit. Export needs that for "--index A.NDX B.NDX": the
  // option takes only A.NDX, and B.NDX arrives as a positional argument.
  if (count < command->minPositional ||
      (command->maxPositional >= 0 && count > command->maxPositional)) {
    return UsageError(*command, "wrong number of file arguments");
  }
  return command->run(parsed, openHost);
}

}  // namespace tarnwick::tool
