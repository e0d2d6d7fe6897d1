// `tarnwick compact FILE.DBF`: the memo file rewritten with only the memos the records point to
// (command 1002), with the sizes before and after.
#include <cstdio>
#include <string>

#include "table_tools/counted.h"
#include "table_tools/table_files.h"
#include "table_tools/tool_commands.h"
#include "table_tools/tool_engine.h"
#include "tarnwick/commands.h"

namespace tarnwick::tool {

namespace {

// The two sizes of command 1002's answer "BEFORE,AFTER".
bool ParseSizes(const std::string& text, long long* before, long long* after) {
  return std::sscanf(text.c_str(), "%lld,%lld", before, after) == 2;
}

}  // namespace

bool MemoSizes(ToolEngine& engine, bool compact, long long* before, long long* after) {
  const std::string answer =
      engine.Call({std::to_string(static_cast<int>(Command::kCompactMemo)), compact ? "" : "S"});
  return engine.Status() == 0 && ParseSizes(answer, before, after);
}

int RunCompact(const ToolArgs& args, const HostFactory& openHost) {
  std::string path = FindDataFile(args.positional[0], ".DBF");
  if (path.empty()) return ToolError(args.positional[0] + ": no such table file");
  std::unique_ptr<EmbeddedHost> host = openHost();
  if (host == nullptr) return 1;
  ToolEngine engine(*host);
  if (!engine.OpenTable(path, false)) return 1;
  long long before = 0;
  long long after = 0;
  if (!MemoSizes(engine, true, &before, &after)) return ToolError(path + ": " + engine.Failure());
  std::printf("%s: memo file %s, now %s\n", path.c_str(), Counted(before, "byte").c_str(),
              Counted(after, "byte").c_str());
  return 0;
}

}  // namespace tarnwick::tool
