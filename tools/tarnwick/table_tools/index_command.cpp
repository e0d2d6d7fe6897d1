// tarnwick index: builds an index of a table on a key expression (command 31). A build that
// fails leaves no index file it made behind: the engine may have created the file before the
// key was refused, and a file that never got its pages cannot be opened.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "table_tools/counted.h"
#include "table_tools/table_files.h"
#include "table_tools/tool_commands.h"
#include "table_tools/tool_engine.h"

namespace tarnwick::tool {

int RunIndex(const ToolArgs& args, const HostFactory& openHost) {
  std::unique_ptr<EmbeddedHost> host = openHost();
  if (host == nullptr) return 1;
  ToolEngine engine(*host);
  const std::string& table = args.positional[0];
  const std::string& index = args.positional[1];
  const std::string& expression = args.positional[2];
  if (!engine.OpenTable(table, false)) return 1;
  const bool existed = !FindDataFile(index, ".NDX").empty();
  // An existing index file is rebuilt in place with the new key (noOverwrite 0).
  engine.Call({CommandNumber(Command::kCreateIndex), index, expression,
               args.Has("--unique") ? "1" : "0", "0"});
  if (engine.Status() <= 0) {
    const std::string failure = engine.Failure();
    engine.Call({CommandNumber(Command::kCloseAllTables)});
    const std::string made = existed ? std::string() : FindDataFile(index, ".NDX");
    std::error_code ignored;
    if (!made.empty()) std::filesystem::remove(made, ignored);
    // The build has overwritten a file that was there; what the engine left of it is marked
    // half built, and a rebuild from its header would meet the same failure.
    return ToolError(index + ": " + failure +
                     (existed ? "; the index file was there before and is left half built: "
                                "build it again with a key that builds, or remove it"
                              : ""));
  }
  const std::string count = engine.Call({CommandNumber(Command::kRecordCount)});
  std::printf("%s: %s indexed on %s\n", index.c_str(),
              Counted(std::atoll(count.c_str()), "record").c_str(), expression.c_str());
  return 0;
}

}  // namespace tarnwick::tool
