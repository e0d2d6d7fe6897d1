// What every scenario needs from the harness: the options, the run's folder, trial folders
// (kept when a trial fails, a few per scenario), starting tables and the workers' logs.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ack_log.h"
#include "child_process.h"
#include "figures.h"
#include "table_image.h"

namespace tarnwick::stress {

struct Options {
  bool shortMode = false;
  std::string dir;  // the run's folder goes inside it (default /tmp)
  uint64_t seed = 0;
  std::vector<std::string> only;  // scenario names or prefixes; empty: all
  std::vector<std::string> skip;  // scenario names or prefixes not to run
  int writers = 4;                // concurrent appenders
  int appends = 500;              // appends per writer
  int records = 400;              // records of the rewrite scenario
  int rewrites = 1000;            // rewrites per rewriter
  int readers = 2;                // readers beside the pack
  int packRecords = 3000;         // table of the pack-beside-readers scenario
  int packRounds = 4;
  int bigTable = 20000;      // table of the killed pack, removal and builds
  int trials = 50;           // kill trials per operation
  int loopWindowMs = 60;     // kills of looping operations land within this time
  int faultLimit = 0;        // fault trials per mode, 0: every call counted
  bool stickyFaults = true;  // also fail every call from the nth on
  int powerStates = 1000;    // crash states per power-loss workload
  int timeoutSeconds = 120;  // a worker running longer is hung
  std::string shimPath;      // the LD_PRELOAD fault shim; "" when there is none
  bool keep = false;         // keep every trial folder
  bool verbose = false;
};

class Run {
 public:
  Run(Options options, std::string root) : options_(std::move(options)), root_(std::move(root)) {}

  const Options& options() const { return options_; }
  const std::string& root() const { return root_; }
  int timeoutMs() const { return options_.timeoutSeconds * 1000; }

  // A new empty trial folder root/<name>-<n> with data/ inside; "" when it cannot be made.
  std::string NewTrial(const std::string& name);
  // Removes a clean trial's folder, and a failed one's once three of its scenario are kept.
  void FinishTrial(const std::string& trial, bool clean, Figures& figures);
  bool KeptAny() const { return kept_ > 0; }

  // A generator for one scenario, from the run's seed and the scenario's name.
  std::mt19937_64 Random(const std::string& scenario) const;

 private:
  Options options_;
  std::string root_;
  int serial_ = 0;
  int kept_ = 0;
  std::map<std::string, int> keptByScenario_;
};

bool MakeDirectory(const std::string& path);
void RemoveTree(const std::string& path);
bool CopyFolder(const std::string& from, const std::string& to);  // plain files only

// Writes the template table into dir/ (without the memo field unless `memo`) and, with index,
// builds ID.NDX through a setup worker. False (with the reason in figures.broken) when that fails.
bool MakeTemplate(const std::string& dir, const std::vector<TemplateRecord>& records, bool index,
                  const Run& run, Figures& figures, bool memo = true);

// r1..rn, live unless `deleteEvery` > 0 makes every deleteEvery-th one deleted.
std::vector<TemplateRecord> NumberedRecords(int n, int deleteEvery = 0,
                                            const std::string& prefix = "r");

Ledger ReadLedgers(const std::vector<std::string>& logs);
// Acknowledged data operations (appends, rewrites, memos, deletions, packs, removals, builds).
long AckedOperations(const Ledger& ledger);
// Failed engine calls of every kind, with the first codes noted in the figures.
void CountErrors(const Ledger& ledger, Figures& figures);

// Sleeps, in microseconds.
void Pause(long micros);

}  // namespace tarnwick::stress
