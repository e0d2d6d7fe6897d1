// What a reader saw in each pass over the table, and when. Locks are held only inside one engine
// call, so a pass that a pack overlaps may lose its place, skip or revisit records; a pass that
// no pack overlaps must see every record once. Which passes a pack overlapped is told by the
// times of both, taken on CLOCK_MONOTONIC, which every process on the machine shares.
//
// One line per pass, written with a single write(2) to a file opened with O_APPEND:
//
//   pass <number> <start ns> <end ns> <ended by> <status> <count> <id>,<id>,...
//
// <ended by> is "end" for a pass that went past the last record (the navigation answered 3),
// otherwise the call that failed ("top", "skip" or "field"), whose answer is <status>. The IDs
// are those read, in order, each byte other than a letter, a digit, '.' or '-' written as %XX.
#pragma once

#include <string>
#include <vector>

#include "ack_log.h"

namespace tarnwick::stress {

struct ReadPass {
  long number = 0;
  long startNs = 0;  // before the pass's first call
  long endNs = 0;    // after its last
  std::string endedBy = "end";
  int status = 0;
  std::vector<std::string> ids;

  bool Whole() const { return endedBy == "end"; }
};

// CLOCK_MONOTONIC in nanoseconds.
long MonotonicNs();

void WritePass(LineFile& log, const ReadPass& pass);

// The complete lines of a pass log (a missing file reads as no passes).
std::vector<ReadPass> ReadPassLog(const std::string& path);

}  // namespace tarnwick::stress
