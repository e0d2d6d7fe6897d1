// What the workload program hands each system under test, and what it gets back: the data and
// expected figures (generated once, outside every timed region), the workloads to run, and per
// workload the time, the operation count, the system and flush calls and the outcome of its
// checks.
#pragma once

#include <time.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "workload.h"

namespace tarnwick {

enum WorkloadId : int {
  kAppend = 0,           // W1
  kBuildIndex = 1,       // W2
  kAppendIndexed = 2,    // W3
  kSeek = 3,             // W4
  kOrderedScan = 4,      // W5
  kFilteredScan = 5,     // W6
  kUpdate = 6,           // W7
  kBulkLoad = 7,         // W8, without an index
  kBulkLoadIndexed = 8,  // W8, with an index on NAME
  kBatchScan = 9,        // W9
};
inline constexpr int kWorkloadCount = 10;

// "W1 append" ...
const char* WorkloadName(int workload);

struct WorkloadInputs {
  int32_t records = 0;                     // N
  std::vector<DatasetRecord> dataset;      // records 1..N
  std::vector<int32_t> seekRecords;        // W4: the record whose NAME each lookup uses
  std::vector<AgeUpdate> updates;          // W7
  int64_t expectedFilterCount = 0;         // W6
  int64_t expectedAgeSumAfterUpdates = 0;  // W7
  // W1 and W3 write their table files straight (W3 then builds its index with one command 31)
  // instead of N appends: for scaling runs at sizes where N calls would take most of the run.
  bool directTables = false;
  // Every AGE carried by each NAME (letters only): a W4 lookup may land on any duplicate.
  std::unordered_map<std::string, std::vector<int32_t>> agesByName;

  static WorkloadInputs Make(int32_t records, int32_t lookups);
  // True when `age` belongs to a record whose NAME is that of lookup i's record.
  bool AgeMatchesLookup(size_t lookup, int32_t age) const;
};

struct WorkloadResult {
  bool ran = false;
  double seconds = 0;
  int64_t ops = 0;
  int64_t calls = 0;    // file system calls over the timed region, from open to close
  int64_t flushes = 0;  // fsync/fdatasync calls during the operations themselves
  bool ok = true;
  std::string problem;  // the first failed check, for the report

  void Fail(const std::string& what) {
    if (ok) problem = what;
    ok = false;
  }
};

using WorkloadResults = std::array<WorkloadResult, kWorkloadCount>;
using WorkloadSelection = std::array<bool, kWorkloadCount>;

// Each system runs the selected workloads in order W1..W7 in `directory` (empty and its own).
WorkloadResults RunTarnwickWorkloads(const WorkloadInputs& inputs, const std::string& directory,
                                     const WorkloadSelection& selection);
WorkloadResults RunSqliteWorkloads(const WorkloadInputs& inputs, const std::string& directory,
                                   const WorkloadSelection& selection);

// The cost of the command path alone: `calls` script calls of a trivial command (48, a short
// text through a short table) through the C interface and the plug-in, in nanoseconds per
// call; negative when the engine cannot be started or a call answers wrongly.
double CommandPathNanoseconds(int32_t calls);

// Runs the selected workloads, in order, on one system: its member functions Append,
// BuildIndex, AppendIndexed, Seek, OrderedScan, FilteredScan, Update, BulkLoad,
// BulkLoadIndexed and BatchScan each run one workload.
template <class System>
void RunSelectedWorkloads(System& system, const WorkloadSelection& selection,
                          WorkloadResults& results) {
  for (int w = 0; w < kWorkloadCount; ++w) {
    if (!selection[w]) continue;
    WorkloadResult& result = results[w];
    result.ran = true;
    switch (w) {
      case kAppend:
        system.Append(result);
        break;
      case kBuildIndex:
        system.BuildIndex(result);
        break;
      case kAppendIndexed:
        system.AppendIndexed(result);
        break;
      case kSeek:
        system.Seek(result);
        break;
      case kOrderedScan:
        system.OrderedScan(result);
        break;
      case kFilteredScan:
        system.FilteredScan(result);
        break;
      case kUpdate:
        system.Update(result);
        break;
      case kBulkLoad:
        system.BulkLoad(result);
        break;
      case kBulkLoadIndexed:
        system.BulkLoadIndexed(result);
        break;
      case kBatchScan:
        system.BatchScan(result);
        break;
    }
  }
}

// fsync and fdatasync calls made by this process so far, by any library in it.
int64_t FlushCalls();
// File system calls (reads, writes, opens, stats, locks, flushes...) made by this process so far,
// by any library in it; workload_system_calls.cpp lists them.
int64_t SystemCalls();

// Wall time on CLOCK_MONOTONIC, from construction.
class Stopwatch {
 public:
  Stopwatch() { clock_gettime(CLOCK_MONOTONIC, &start_); }
  double Seconds() const {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start_.tv_sec) +
           static_cast<double>(now.tv_nsec - start_.tv_nsec) * 1e-9;
  }

 private:
  timespec start_;
};

// One workload's timed region: the clock and the system calls from construction to End.
class TimedRegion {
 public:
  TimedRegion() : callsBefore_(SystemCalls()) {}
  void End(WorkloadResult& result) const {
    result.seconds = clock_.Seconds();
    result.calls = SystemCalls() - callsBefore_;
  }

 private:
  Stopwatch clock_;
  int64_t callsBefore_;
};

}  // namespace tarnwick
