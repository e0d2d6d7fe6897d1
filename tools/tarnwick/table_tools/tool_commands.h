// The tools' entry points, one file each, called by subcommands.cpp with their arguments read.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "table_tools/subcommands.h"

namespace tarnwick::tool {

struct ToolArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // "--csv" -> "" for flags
  bool Has(const std::string& option) const { return options.count(option) > 0; }
  std::string Get(const std::string& option) const {
    auto found = options.find(option);
    return found == options.end() ? std::string() : found->second;
  }
};

int RunInfo(const ToolArgs& args, const HostFactory& openHost);
int RunDump(const ToolArgs& args, const HostFactory& openHost);
int RunCheck(const ToolArgs& args, const HostFactory& openHost);
int RunImport(const ToolArgs& args, const HostFactory& openHost);
int RunIndex(const ToolArgs& args, const HostFactory& openHost);

}  // namespace tarnwick::tool
