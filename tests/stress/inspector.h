// The look at a table after a scenario, taken by a fresh process as any program would take it:
// open the table for reading and writing (which is where the engine repairs what a dead program
// left), open its indexes, verify each, and seek every record's ID in the ID index. The process
// writes what it saw to a report file; the harness reads it.
//
// Report lines: "open <status>", "count <n>", "index <name> <open status> <verify status>",
// "seeks <done> <misses>", "miss <record> <ID> <seek status> <ID found>", "close <status>",
// "end".
#pragma once

#include <string>
#include <vector>

#include "child_process.h"

namespace tarnwick::stress {

struct IndexReport {
  std::string name;
  int open = 0;
  int verify = 1;  // 1: not reached
};

struct InspectReport {
  bool complete = false;  // the process wrote its last line
  int open = 0;
  int count = -1;
  std::vector<IndexReport> indexes;
  long seeks = 0;
  long misses = 0;
  std::vector<std::string> missSamples;
  int close = 0;
};

// The role: params dir, indexes (names separated by ','; the first one is the ID index),
// report (path).
int RunInspectRole(const Params& params);

// Runs the role in a new process; `end` says how it ended.
InspectReport Inspect(const std::string& dir, const std::vector<std::string>& indexes,
                      const std::string& reportPath, int timeoutMs, ChildEnd* end);

}  // namespace tarnwick::stress
