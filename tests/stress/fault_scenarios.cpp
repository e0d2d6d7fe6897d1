// Every file call of a small workload made to fail in turn (fault_shim.c, preloaded into the
// worker only). A first run counts the calls; then, for each n, the workload runs with its nth
// call failing, and a fresh process without the shim opens the files. The worker may answer
// failures, but it must not crash or hang, nothing it acknowledged may be missing, and the
// table and its indexes must be consistent once reopened.
//
// In sticky mode every call from the nth on fails, as when a disk goes away: what reached the
// files before must still be whole.
#include <fstream>
#include <sstream>

#include "scenarios.h"
#include "table_model.h"
#include "trial_judge.h"

namespace tarnwick::stress {

namespace {

constexpr int kFaultTableRecords = 24;  // i1..i24, every fourth deleted
constexpr int kWorkloadTimeoutMs = 10000;

struct ShimLog {
  long calls = -1;    // counted calls; -1 when the worker did not exit normally
  std::string fired;  // the first failed call, "<n> <call> <file>"
};

ShimLog ReadShimLog(const std::string& path) {
  ShimLog log;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "calls") words >> log.calls;
    if (key == "fire" && log.fired.empty()) log.fired = line.substr(5);
  }
  return log;
}

// The workload's outcome, from its log (workers.cpp, FaultWorkload).
TableModel FaultModel(const std::vector<TemplateRecord>& records, const Ledger& ledger) {
  TableModel model = TableModel::FromTemplate(records);
  model.AddAppends(ledger);
  model.ApplyVersions(ledger);
  const Ledger::Entry* pack = ledger.Find("pack", "");
  const bool packTried = pack != nullptr;
  const bool packed = packTried && pack->acks > 0;
  std::vector<std::string> removed;
  for (const TemplateRecord& r : records) {
    if (r.flag != '*') continue;
    if (packTried) model.records[r.id].presence = packed ? Expect::kForbidden : Expect::kOptional;
    removed.push_back(r.id);
  }
  if (const Ledger::Entry* deletion = ledger.Find("delete", "i7"); deletion != nullptr) {
    Expect& e = model.records["i7"];
    if (deletion->acks > 0) {
      e.flag = '*';
      if (packTried) e.presence = packed ? Expect::kForbidden : Expect::kOptional;
      removed.push_back("i7");
    } else {
      e.flag = '?';
      if (packTried) e.presence = Expect::kOptional;
    }
  }
  if (packTried && !packed) model.allOrNone.push_back(std::move(removed));
  return model;
}

struct FaultTrial {
  bool clean = false;
  ShimLog shim;
};

FaultTrial RunFaultTrial(Run& run, const std::string& templateDir,
                         const std::vector<TemplateRecord>& records, long failAt, bool sticky,
                         Figures& figures) {
  FaultTrial result;
  const std::string trial = run.NewTrial(sticky ? "faults-sticky" : "faults");
  if (trial.empty() || !CopyFolder(templateDir, trial + "/data")) {
    figures.broken = "cannot make the trial folder " + trial;
    return result;
  }
  ++figures.trials;
  const std::string log = trial + "/worker.log";
  const std::string shimLog = trial + "/shim.log";
  const std::map<std::string, std::string> env = {
      {"LD_PRELOAD", run.options().shimPath},
      {"TWFAULT_PREFIX", trial + "/data/"},
      {"TWFAULT_AT", std::to_string(failAt)},
      {"TWFAULT_STICKY", sticky ? "1" : "0"},
      {"TWFAULT_LOG", shimLog},
  };
  Child worker = Child::Start("fault-workload", {{"dir", trial + "/data"}, {"log", log}}, env,
                              trial + "/worker.err");
  // The workload needs no handshake: it runs at once, and takes well under a second.
  const ChildEnd end = worker.Wait(std::min(kWorkloadTimeoutMs, run.timeoutMs()));
  result.shim = ReadShimLog(shimLog);
  const std::string label =
      "fault at call " + std::to_string(failAt) +
      (result.shim.fired.empty() ? std::string() : " (" + result.shim.fired + ")");
  bool clean = CountWorkerEnd(end, "worker", figures, label);

  const Ledger ledger = ReadLedgers({log});
  figures.acked += AckedOperations(ledger);
  figures.errors += ledger.failures;
  std::vector<std::string> indexes = {kIdIndexName};
  if (ledger.Acks("build") > 0) indexes.push_back("AMT");
  clean = JudgeTrial({trial + "/data", trial, indexes, run.timeoutMs(), label},
                     FaultModel(records, ledger), figures) &&
          clean;
  run.FinishTrial(trial, clean, figures);
  result.clean = clean;
  return result;
}

// The calls to fail: all of 1..count, or `limit` of them spread evenly from a random start.
std::vector<long> FaultPoints(long count, int limit, std::mt19937_64& random) {
  std::vector<long> points;
  if (limit <= 0 || count <= limit) {
    for (long n = 1; n <= count; ++n)
      points.push_back(n);
    return points;
  }
  const double step = static_cast<double>(count) / limit;
  const double start = static_cast<double>(random() % 1000) / 1000.0 * step;
  for (int i = 0; i < limit; ++i)
    points.push_back(1 + static_cast<long>(start + i * step));
  return points;
}

}  // namespace

Figures RunFaultInjection(Run& run, bool sticky) {
  Figures figures;
  figures.name = sticky ? "faults.sticky" : "faults";
  const std::string templateDir = run.root() + "/template-" + figures.name;
  const std::vector<TemplateRecord> records = NumberedRecords(kFaultTableRecords, 4, "i");
  if (!MakeTemplate(templateDir, records, true, run, figures)) return figures;

  // Counting run: no fault; it must be clean like any other trial.
  const FaultTrial counting = RunFaultTrial(run, templateDir, records, 0, false, figures);
  if (counting.shim.calls <= 0) {
    figures.broken = "the counting run counted no calls (is the shim preloaded?)";
    return figures;
  }
  std::mt19937_64 random = run.Random(figures.name);
  const std::vector<long> points =
      FaultPoints(counting.shim.calls, run.options().faultLimit, random);
  long fired = 0;
  for (long n : points) {
    if (!figures.broken.empty()) break;
    const FaultTrial t = RunFaultTrial(run, templateDir, records, n, sticky, figures);
    if (!t.shim.fired.empty()) ++fired;
  }
  figures.Headline(std::to_string(counting.shim.calls) + " calls counted; " +
                   std::to_string(points.size()) + " fault points run, " + std::to_string(fired) +
                   " fired; engine failures answered: " + std::to_string(figures.errors));
  RemoveTree(templateDir);
  return figures;
}

}  // namespace tarnwick::stress
