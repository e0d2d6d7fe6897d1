// The tools' entry points, one file each, called by subcommands.cpp with their arguments read.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "table_tools/subcommands.h"

namespace tarnwick::tool {

struct ToolArgs {
  std::vector<std::string> positional;
  // Each option given with its values in command-line order ("--csv" -> {""} for a flag).
  std::map<std::string, std::vector<std::string>> options;
  bool Has(const std::string& option) const { return options.count(option) > 0; }
  // The option's last value: the one that counts when an option is given twice.
  std::string Get(const std::string& option) const {
    auto found = options.find(option);
    return found == options.end() ? std::string() : found->second.back();
  }
  // Every value of an option that may be repeated (--index A --index B).
  std::vector<std::string> All(const std::string& option) const {
    auto found = options.find(option);
    return found == options.end() ? std::vector<std::string>() : found->second;
  }
};

int RunInfo(const ToolArgs& args, const HostFactory& openHost);
int RunDump(const ToolArgs& args, const HostFactory& openHost);
int RunCheck(const ToolArgs& args, const HostFactory& openHost);
int RunImport(const ToolArgs& args, const HostFactory& openHost);
int RunIndex(const ToolArgs& args, const HostFactory& openHost);
int RunCompact(const ToolArgs& args, const HostFactory& openHost);
int RunExport(const ToolArgs& args, const HostFactory& openHost);

class ToolEngine;
// The current table's memo file sizes from command 1002: its size now, and after a compaction
// (`compact`: made; else measured). False when the engine refused (its status says why).
bool MemoSizes(ToolEngine& engine, bool compact, long long* before, long long* after);

}  // namespace tarnwick::tool
