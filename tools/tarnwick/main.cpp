// tarnwick: runs .tws scripts against the engine in an embedded host, and works on table files
// through subcommands (info, dump, check, import, index). The engine is the plug-in library the
// program loads at start (from --plugin, TARNWICK_PLUGIN, or the program's own install; see
// src/embedding/plugin_search.h); every call goes through its scripting interface.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "embedding/embedded_host.h"
#include "embedding/plugin_loader.h"
#include "host/script_entry.h"
#include "script/runner.h"
#include "table_tools/subcommands.h"
#include "tarnwick/version.h"
#include "window/message_window.h"

namespace {

using tarnwick::script::kExitCannotRead;
using tarnwick::script::kExitOk;

// Printed by --help directly before SubcommandList(), which is why it ends with the heading of the
// tool list. The options named here are the ones main compares by hand, so a change to either
// needs the same change in the other.
constexpr char kUsage[] =
    "usage: tarnwick [OPTIONS] [FILE.tws | - | -e STATEMENT...]\n"
    "       tarnwick TOOL ARGS...   (tools over table files, listed below)\n"
    "\n"
    "Runs a Tarnwick script: every line is a statement; Tarnwick(command, args...) calls the\n"
    "database engine, 'put' prints a value, every variable is a host global.\n"
    "\n"
    "  tarnwick FILE.tws     run the script in FILE.tws\n"
    "  tarnwick -            run a script read from standard input\n"
    "  tarnwick -e STMT      run one statement; repeat -e for more (they run in order,\n"
    "                        in one host, as the lines of one script)\n"
    "  tarnwick              message window when standard input is a terminal (type .help);\n"
    "                        otherwise the same as 'tarnwick -'\n"
    "  --bail                stop at the first engine call whose status is negative:\n"
    "                        FILE:LINE: command N answered CODE: meaning, exit status 3\n"
    "  --trace               every engine call, its answer and status on standard error\n"
    "  --echo                each statement, as N> TEXT, before what it prints\n"
    "  --plain               'put' prints strings as they are, not as literals\n"
    "  --plugin PATH         load the engine plug-in from PATH instead of $TARNWICK_PLUGIN\n"
    "                        or the plug-in of the program's own install\n"
    "  --help                this text\n"
    "  --version             the program's and the engine's versions\n"
    "\n"
    "Exit status: 0 when the script ran to its end, 1 when it could not be read, the\n"
    "engine plug-in could not be loaded or the command line is wrong, 2 after a script\n"
    "error, reported as FILE:LINE: message, 3 when --bail stopped it. A tool exits 0 when\n"
    "all went well, 1 when it could not do its work or found faults, 2 when dump printed\n"
    "what it could but left something out.\n"
    "\n"
    "Example:\n"
    "  tarnwick -e 'Tarnwick(1)' -e 'put Tarnwick(0)' -e 'Tarnwick(2)'\n"
    "  tarnwick dump people.dbf --csv > people.csv\n"
    "\n"
    "Tools over table files (each through the engine's own commands; tarnwick TOOL --help\n"
    "shows a tool's options):\n";

// Answers the exit status as well as printing, so that main can report and leave in one return
// statement.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "tarnwick: %s\n(try 'tarnwick --help')\n", message.c_str());
  return kExitCannotRead;
}

// The whole contents of a descriptor; false with errno set when a read fails.
bool ReadAll(int fd, std::string* text) {
  char buffer[65536];
  for (;;) {
    // A read may bring fewer bytes than asked for, as from a pipe; only a count of 0 means the
    // end. The bytes are appended, so the caller passes an empty string.
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count == 0) return true;
    if (count < 0) {
      // A signal that arrived before any byte was read is no failure; the read is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    text->append(buffer, static_cast<size_t>(count));
  }
}

bool ReadScriptFile(const std::string& path, std::string* text) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = ReadAll(fd, text);
  // close may change errno, and main still needs the value from the failed read for its message.
  int savedErrno = errno;
  close(fd);
  errno = savedErrno;
  return ok;
}

// The host over the engine plug-in; null after reporting why it could not be loaded.
std::unique_ptr<tarnwick::EmbeddedHost> OpenHost(const std::string& pluginPath) {
  std::string error;
  std::unique_ptr<tarnwick::EmbeddedHost> host =
      tarnwick::EmbeddedHost::Load(tarnwick::PluginPath(pluginPath), &error);
  if (host == nullptr) std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
  return host;
}

// The host lives in this function, so it is destroyed only after the script has run. When it
// cannot be loaded, OpenHost has already printed the reason and only the status is left to answer.
int RunSource(const std::string& pluginPath, const std::string& source, const std::string& name,
              const tarnwick::script::RunOptions& options) {
  std::unique_ptr<tarnwick::EmbeddedHost> host = OpenHost(pluginPath);
  if (host == nullptr) return kExitCannotRead;
  return tarnwick::script::RunScriptText(*host, source, name, options);
}

}  // namespace

// A tool name is looked for first; otherwise the whole command line is checked before any script
// is read or the plug-in is loaded. --help and --version answer as soon as they are met, so
// arguments after them are not looked at.
int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // A write past the file-size limit (ulimit -f) then fails with EFBIG, which the engine
  // answers as -160, instead of killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  std::vector<std::string> statements;
  std::string pluginPath;
  std::string file;
  bool haveFile = false;
  bool optionsEnded = false;
  tarnwick::script::RunOptions options;
  // The index of the first argument after the leading --plugin pairs. For 'tarnwick --plugin P
  // dump t.dbf' it goes from 1 to 3, where "dump" stands. A last --plugin without a path stays
  // unread here and is reported by the option loop.
  int first = 1;
  // --plugin may come before a subcommand: tarnwick --plugin P dump t.dbf.
  while (first + 1 < argc && std::strcmp(argv[first], "--plugin") == 0) {
    pluginPath = argv[first + 1];
    first += 2;
  }
  // Tool names count only in this place: in 'tarnwick --trace dump' the word dump is taken as a
  // script file.
  if (first < argc && tarnwick::tool::IsSubcommand(argv[first])) {
    std::vector<std::string> rest(argv + first + 1, argv + argc);
    // The tool gets a function that opens the host rather than a host, so it decides whether and
    // when the plug-in is loaded. pluginPath is captured by reference and outlives the call.
    return tarnwick::tool::RunSubcommand(argv[first], rest,
                                         [&pluginPath] { return OpenHost(pluginPath); });
  }
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsage, stdout);
      std::fputs(tarnwick::tool::SubcommandList().c_str(), stdout);
      return kExitOk;
    }
    if (!optionsEnded && arg == "--version") {
      // The project's version, then the engine's own version text (command 0).
      std::printf("tarnwick %s (engine %s)\n", TARNWICK_VERSION, tarnwick::kVersionText);
      return kExitOk;
    }
    // The next argument is the statement whatever it looks like, even when it starts with a dash.
    if (!optionsEnded && arg == "-e") {
      if (i + 1 >= argc) return UsageError("-e needs a statement");
      statements.emplace_back(argv[++i]);
      continue;
    }
    if (!optionsEnded && arg == "--plugin") {
      // An empty pluginPath means that no path was given, so an empty argument is refused instead
      // of passing for that.
      if (i + 1 >= argc || argv[i + 1][0] == 0) return UsageError("--plugin needs a path");
      pluginPath = argv[++i];
      continue;
    }
    // rfind with position 0 tests only the start of the argument; 9 is the length of "--plugin=".
    if (!optionsEnded && arg.rfind("--plugin=", 0) == 0) {
      pluginPath = arg.substr(9);
      if (pluginPath.empty()) return UsageError("--plugin needs a path");
      continue;
    }
    // The chained conditional yields the chosen member itself, not a copy, so the assignment at
    // its end sets that flag. A new flag needs a place both in this test and in the chain.
    if (!optionsEnded &&
        (arg == "--bail" || arg == "--trace" || arg == "--echo" || arg == "--plain")) {
      (arg == "--bail"    ? options.bail
       : arg == "--trace" ? options.trace
       : arg == "--echo"  ? options.echo
                          : options.plain) = true;
      continue;
    }
    // Later arguments are taken as file names, so 'tarnwick -- -x.tws' runs the file -x.tws.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // This comes after the known options, so whatever still starts with a dash is unknown. A lone
    // "-" has size 1 and passes on as the name for standard input.
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option '" + arg + "'");
    }
    if (haveFile) return UsageError("only one script file can be run at a time");
    file = arg;
    haveFile = true;
  }
  // Checked after the loop, so the order of -e and the file on the command line makes no
  // difference.
  if (haveFile && !statements.empty()) {
    return UsageError("-e statements and a script file cannot be combined");
  }

  if (!statements.empty()) {
    // The statements are the lines of one script, so "-e:N" names the Nth one.
    std::string source;
    for (const std::string& statement : statements)
      source.append(statement).push_back('\n');
    return RunSource(pluginPath, source, "-e", options);
  }
  // Only a command line without a file opens the window; 'tarnwick -' at a terminal reads all its
  // input first and then runs it.
  if (!haveFile && isatty(STDIN_FILENO)) {
    std::unique_ptr<tarnwick::EmbeddedHost> host = OpenHost(pluginPath);
    if (host == nullptr) return kExitCannotRead;
    return tarnwick::script::RunMessageWindow(*host, options);
  }
  std::string source;
  if (!haveFile || file == "-") {
    if (!ReadAll(STDIN_FILENO, &source)) {
      std::fprintf(stderr, "tarnwick: cannot read standard input: %s\n", std::strerror(errno));
      return kExitCannotRead;
    }
    return RunSource(pluginPath, source, "-", options);
  }
  // The script is read before the plug-in is loaded, so an unreadable file is reported without
  // starting the engine.
  if (!ReadScriptFile(file, &source)) {
    std::fprintf(stderr, "tarnwick: cannot read '%s': %s\n", file.c_str(), std::strerror(errno));
    return kExitCannotRead;
  }
  return RunSource(pluginPath, source, file, options);
}
