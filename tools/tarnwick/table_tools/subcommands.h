// The tools of `tarnwick` over table files: info, dump, check, import, index and compact. Each runs
// the engine's own commands in a host of its own (so locks, the open-time repair and the indexes
// apply as for any script); only `info` and `check` also read the headers themselves, to show
// and compare what the engine takes for granted.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "embedding/embedded_host.h"

namespace tarnwick::tool {

// Makes the host over the engine; null after reporting why it could not be loaded.
using HostFactory = std::function<std::unique_ptr<EmbeddedHost>()>;

bool IsSubcommand(const std::string& word);

// Every tool's usage line and what it does, two lines each, for the program's --help.
std::string SubcommandList();

// Runs `tarnwick NAME ARGS...`; answers the exit status: 0 when all went well, 1 when the
// command line is wrong, the work could not be done, or (check) faults were found.
int RunSubcommand(const std::string& name, const std::vector<std::string>& args,
                  const HostFactory& openHost);

}  // namespace tarnwick::tool
