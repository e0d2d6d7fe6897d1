/*
 * Gives each worker role its setup and a log line on either side of an engine call. OnOpenTable
 * opens the engine, then the log, table and optional index, passes the handshake and only then
 * runs the role's work. The wrappers write their first line before calling the engine, so a
 * process killed during a call leaves an attempt with no outcome. RandomVersions supplies the
 * record numbers and versions for writes, keeping its counters in this process alone.
 */
#include "worker_calls.h"

#include <unistd.h>

#include <random>
#include <vector>

#include "pass_log.h"
#include "record_values.h"
#include "table_image.h"

namespace tarnwick::stress {

std::string TablePath(const Params& params) {
  return Param(params, "dir") + "/" + kTableName;
}

std::string IndexPath(const Params& params, const std::string& name) {
  return Param(params, "dir") + "/" + name;
}

bool WithIndex(const Params& params) {
  return ParamLong(params, "index") != 0;
}

bool StopRequested(const Params& params) {
  const std::string stop = Param(params, "stop");
  // An empty path never asks for a stop; otherwise the file's mere existence does, and its
  // contents are not read.
  return !stop.empty() && access(stop.c_str(), F_OK) == 0;
}

bool OpenForWork(Engine& engine, const Params& params, AckLog& log, bool index, bool readOnly,
                 int* indexNumber) {
  const int table =
      readOnly ? engine.OpenTableReadOnly(TablePath(params)) : engine.OpenTable(TablePath(params));
  if (!log.Outcome("open", "", 0, table, table > 0)) return false;
  if (index) {
    const int number = readOnly ? engine.OpenIndexReadOnly(IndexPath(params))
                                : engine.OpenIndex(IndexPath(params));
    if (!log.Outcome("open-index", "", 0, number, number > 0)) return false;
    // Written only once the index is open, so after a failure the caller's variable keeps its old
    // value.
    if (indexNumber != nullptr) *indexNumber = number;
  }
  return true;
}

bool Handshake() {
  NotifyHarness('R');
  if (!WaitForGo()) return false;
  NotifyHarness('S');
  return true;
}

long Count(const Params& params) {
  const long count = ParamLong(params, "count");
  // Zero and negative counts also mean no limit: -5 gives kUntilKilled.
  return count > 0 ? count : kUntilKilled;
}

int OnOpenTable(const Params& params, bool index, bool readOnly,
                const std::function<void(Engine&, AckLog&)>& work) {
  Engine engine;
  if (!engine.ok()) return kNoEngine;
  AckLog log(Param(params, "log"));
  // A failed open skips the handshake, so no 'R' is sent, and the role still returns 0.
  if (!OpenForWork(engine, params, log, index, readOnly) || !Handshake()) return 0;
  work(engine, log);
  log.Outcome("close", "", 0, engine.CloseAll(), true);
  return 0;
}

void Logged(AckLog& log, const std::string& op, const std::string& base,
            const std::function<int()>& call, bool answersNumber) {
  log.Attempt(op, base);
  const int status = call();
  log.Outcome(op, base, 0, status, answersNumber ? status > 0 : status == 0);
}

void Timed(AckLog& log, const std::string& op, long version, const std::function<int()>& call,
           bool answersNumber) {
  const long start = MonotonicNs();
  // This line carries the start time, so the clock is read first and writing the line counts
  // toward the duration.
  log.Write('T', op, "", version, start);
  const int status = call();
  const long end = MonotonicNs();
  const bool done = answersNumber ? status > 0 : status == 0;
  // Whole microseconds: 2999 ns is logged as 2.
  log.Outcome(op, "", version, done ? (end - start) / 1000 : status, done);
  log.Write('K', op + "-end", "", version, end);
}

void LoggedAppend(Engine& engine, AckLog& log, const std::string& id) {
  Logged(log, "append", id, [&] { return engine.Append(id); });
}

void LoggedRewrite(Engine& engine, AckLog& log, const std::string& prefix, int n, long version) {
  const std::string base = BaseName(prefix, n);
  log.Write('T', "rewrite", base, version, n);
  // n is used as the record number itself, so record n must be the one named prefix plus n.
  const int status = engine.Rewrite(n, MakeId(base, static_cast<int>(version)));
  log.Outcome("rewrite", base, version, status, status == 0);
}

void LoggedMemo(Engine& engine, AckLog& log, const std::string& prefix, int n, long version) {
  const std::string base = BaseName(prefix, n);
  const std::string text = MemoFor(base, static_cast<int>(version));
  log.Write('T', "memo", base, version, n);
  const int status = engine.WriteMemo(n, text);
  // Success is the full length of the text; any other answer, even a positive one, is logged as a
  // failure.
  log.Outcome("memo", base, version, status, status == static_cast<int>(text.size()));
}

void RandomVersions(const Params& params, const std::function<void(int, long)>& write) {
  const int first = static_cast<int>(ParamLong(params, "first", 1));
  const int last = static_cast<int>(ParamLong(params, "last", 1));
  std::mt19937_64 random(static_cast<uint64_t>(ParamLong(params, "seed", 1)));
  std::uniform_int_distribution<int> pick(first, last);
  // Indexed directly by record number, hence last + 1 slots; first must be at least 0 and no
  // greater than last.
  std::vector<long> version(static_cast<size_t>(last) + 1, ParamLong(params, "versionFrom", 0));
  const long count = Count(params);
  for (long i = 0; i < count; ++i) {
    const int n = pick(random);
    // Raised before the write and whatever its result: with versionFrom 5, a record's first two
    // draws get 6 and 7.
    write(n, ++version[static_cast<size_t>(n)]);
  }
}

}  // namespace tarnwick::stress
