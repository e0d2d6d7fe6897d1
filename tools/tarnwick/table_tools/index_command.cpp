// tarnwick index: builds an index of a table on a key expression (command 31). A build that
// fails leaves no index file it made behind: the engine may have created the file before the
// key was refused, and a file that never got its pages cannot be opened.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "table_tools/counted.h"
#include "table_tools/index_file_info.h"
#include "table_tools/table_files.h"
#include "table_tools/tool_commands.h"
#include "table_tools/tool_engine.h"

namespace tarnwick::tool {

namespace {

// A key that does not compile is refused before the file is touched; a build that failed on
// the way has overwritten it, and what the engine left is marked half built (a rebuild from
// its header would meet the same failure).
std::string WhatIsLeft(const std::string& index) {
  std::string ignored;
  std::optional<IndexFileInfo> info = ReadIndexFileInfo(FindDataFile(index, ".NDX"), &ignored);
  if (info && info->inRange && !info->changeMarked)
    return "; the index file that was there is left as it was";
  return "; the index file was there before and is left half built: build it again with a key "
         "that builds, or remove it";
}

}  // namespace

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
    return ToolError(index + ": " + failure + (existed ? WhatIsLeft(index) : ""));
  }
  const std::string count = engine.Call({CommandNumber(Command::kRecordCount)});
  std::printf("%s: %s indexed on %s\n", index.c_str(),
              Counted(std::atoll(count.c_str()), "record").c_str(), expression.c_str());
  return 0;
}

}  // namespace tarnwick::tool
