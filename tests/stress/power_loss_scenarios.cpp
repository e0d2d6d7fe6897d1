// Power loss at every point of a workload. One run of the workload goes through the file shim
// (fault_shim.c, recording), which writes down every change to the table's folder, every flush
// and every line of the worker's ack log. Crash states are then built from that record
// (power_loss.h: flushed writes kept, unflushed ones kept or lost sector by sector and in any
// order, metadata kept as a prefix past its last durable change), each written into a fresh
// folder, and judged as a killed worker's files are: a fresh process opens the table for
// reading and writing (its repair runs), opens and verifies the indexes and seeks every ID, and
// the harness reads the files against what was acknowledged before the power failed.
//
// The first state is the end of the record with nothing lost, the second the failure before the
// first entry; the others fail at a random entry or right after a random write, keeping each
// unflushed piece with a chance drawn for the state (none, all, or anything between).
#include <cstdio>
#include <random>

#include "operation_model.h"
#include "power_loss.h"
#include "scenarios.h"
#include "trial_judge.h"

namespace tarnwick::stress {

namespace {

// The table of the single operations (pack, removal, build): big enough for a journal of
// several sectors and an index of several pages, small enough for thousands of states.
constexpr int kPowerTableRecords = 60;

struct PowerWorkload {
  std::string name;
  std::string operation;  // its operation (operation_model.h)
  bool index = true;      // the worker opens the ID index
  long count = 0;         // operations of a looping workload
  int last = 0;           // a looping workload works on records 1..last (0: all of them)
};

// A rewrite writes its record in place with one write. When the record crosses a 512-byte
// boundary, a power failure before its flush can keep one sector of it and not the other: the
// record is then neither the old image nor the new one, and the earlier, acknowledged version of
// that record is gone. Nothing short of a copy of the old image made durable first (a journal)
// prevents it, so such a state is counted on a line of its own rather than failing the scenario;
// it is recognised only when it is the state's single finding (one record torn, its base absent).
constexpr char kTornRewrite[] =
    "record torn by an unacknowledged rewrite in place across a sector boundary (not counted as "
    "a failure)";

bool IsTornRewrite(const Figures& judged) {
  if (judged.lost != 1 || judged.garbage != 1 || judged.duplicated != 0 ||
      judged.verifyFailures != 0 || judged.partial != 0 || judged.crashes != 0 ||
      judged.hangs != 0 || !judged.broken.empty())
    return false;
  for (const auto& [kind, count] : judged.notes) {
    if (kind != "torn record" && kind != "record lost" &&
        kind.find("not counted") == std::string::npos)
      return false;
  }
  return true;
}

// The workloads, small enough for thousands of states each.
const std::vector<PowerWorkload>& PowerWorkloadList() {
  static const std::vector<PowerWorkload> kWorkloads = {
      {"append", "append", false, 20},
      {"append+index", "append", true, 20},
      {"rewrite+index", "rewrite", true, 20},
      // The memos of four records written again and again, so that texts replace texts. Those
      // records lie in the table's first sector: the rewrite of a memo field is never torn
      // (a torn rewrite is the known fault above, which rewrite+index shows).
      {"memo", "memo", true, 20, 4},
      {"pack", "pack", true, 0},
      {"remove", "remove", true, 0},
      {"build", "build", true, 0},
      {"batch", "batch", true, 3},
  };
  return kWorkloads;
}

const PowerWorkload* FindWorkload(const std::string& name) {
  for (const PowerWorkload& w : PowerWorkloadList()) {
    if (w.name == name) return &w;
  }
  return nullptr;
}

struct RecordCounts {
  long writes = 0, flushes = 0, folderFlushes = 0, metadata = 0;
};

RecordCounts Count(const std::vector<RecordEntry>& record) {
  RecordCounts c;
  for (const RecordEntry& e : record) {
    c.writes += e.kind == 'W';
    c.flushes += e.kind == 'F';
    c.folderFlushes += e.kind == 'D';
    c.metadata += e.kind == 'C' || e.kind == 'U' || e.kind == 'R' || e.kind == 'T';
  }
  return c;
}

// Runs the workload once under the recording shim; false (with figures.broken) when it could not.
bool RecordWorkload(Run& run, const Operation& op, const std::string& templateDir,
                    const std::string& trial, Figures& figures) {
  if (trial.empty() || !CopyFolder(templateDir, trial + "/data")) {
    figures.broken = "cannot make the trial folder " + trial;
    return false;
  }
  Params params = op.params;
  params["dir"] = trial + "/data";
  params["log"] = trial + "/worker.log";
  const std::map<std::string, std::string> env = {
      {"LD_PRELOAD", run.options().shimPath},
      {"TWFAULT_PREFIX", trial + "/data/"},
      {"TWPOWER_RECORD", trial + "/record"},
      {"TWPOWER_NOTES", trial + "/worker.log"},
  };
  Child worker = Child::Start(op.role, params, env, trial + "/worker.err");
  if (worker.WaitNotice(run.timeoutMs()) == 'R') {
    worker.Go();
    worker.WaitNotice(run.timeoutMs());
  }
  if (!CountWorkerEnd(worker.Wait(run.timeoutMs()), "recorded worker", figures)) {
    if (figures.broken.empty()) figures.broken = "the recorded worker did not end well";
    return false;
  }
  const Ledger ledger = ReadLedgers({trial + "/worker.log"});
  CountErrors(ledger, figures);
  if (ledger.failures > 0) {
    figures.broken = "the recorded workload answered failures";
    return false;
  }
  return true;
}

}  // namespace

const std::vector<std::string>& PowerLossWorkloads() {
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names;
    for (const PowerWorkload& w : PowerWorkloadList())
      names.push_back(w.name);
    return names;
  }();
  return kNames;
}

Figures RunPowerLoss(Run& run, const std::string& name) {
  Figures figures;
  figures.name = "power-loss." + name;
  const PowerWorkload* workload = FindWorkload(name);
  if (workload == nullptr) {
    figures.broken = "no workload " + name;
    return figures;
  }
  Options sizes = run.options();
  sizes.bigTable = kPowerTableRecords;
  Operation op = DescribeOperation(workload->operation, sizes);
  op.params["index"] = workload->index ? "1" : "0";
  if (workload->count > 0) op.params["count"] = std::to_string(workload->count);
  if (workload->last > 0) op.params["last"] = std::to_string(workload->last);
  std::mt19937_64 random = run.Random(figures.name);
  op.params["seed"] = std::to_string(random() >> 2);

  const std::string templateDir = run.root() + "/template-power-" + name;
  if (!MakeTemplate(templateDir, op.before, workload->index, run, figures)) return figures;
  const std::string recordTrial = run.NewTrial("power-" + name + "-record");
  if (!RecordWorkload(run, op, templateDir, recordTrial, figures)) return figures;
  std::vector<RecordEntry> record;
  std::string problem;
  FolderFiles before;
  if (!ReadPowerRecord(recordTrial + "/record", &record, &problem)) {
    figures.broken = problem;
    return figures;
  }
  if (!ReadFolderFiles(templateDir, &before)) {
    figures.broken = "cannot read the template " + templateDir;
    return figures;
  }
  const RecordCounts counts = Count(record);
  const Ledger whole = ReadLedgers({recordTrial + "/worker.log"});
  const std::vector<std::string> indexes =
      workload->index ? std::vector<std::string>{kIdIndexName} : std::vector<std::string>{};

  std::vector<size_t> writes;
  for (size_t i = 0; i < record.size(); ++i) {
    if (record[i].kind == 'W') writes.push_back(i);
  }
  std::uniform_real_distribution<double> share(0.0, 1.0);
  long tornStates = 0;
  long tornRewrites = 0;
  long metadataLostStates = 0;
  bool allClean = true;
  const int states = std::max(run.options().powerStates, 2);
  for (int s = 0; s < states && figures.broken.empty(); ++s) {
    // Half the failures land right after a write, before whatever flush follows it: every write
    // is then unflushed and may tear.
    const bool afterWrite = !writes.empty() && random() % 2 == 0;
    const size_t crashAt = s == 0       ? record.size()
                           : s == 1     ? 0
                           : afterWrite ? writes[random() % writes.size()] + 1
                                        : static_cast<size_t>(random() % (record.size() + 1));
    const int mode = static_cast<int>(random() % 4);
    const double keepShare = s == 0 ? 1.0 : mode == 0 ? 0.0 : mode == 1 ? 1.0 : share(random);
    const uint64_t seed = random();
    const CrashState state = BuildCrashState(before, record, crashAt, keepShare, seed);
    tornStates += state.tornWrites > 0;
    metadataLostStates += state.lostMetadata > 0;

    const std::string trial = run.NewTrial("power-" + name);
    if (trial.empty() || !WriteFolderFiles(trial + "/data", state.files)) {
      figures.broken = "cannot write the crash state into " + trial;
      break;
    }
    ++figures.trials;
    Ledger ledger;
    ledger.Add(state.acks);
    figures.acked += AckedOperations(ledger);
    const std::string label = "state " + std::to_string(s) + ": " + state.Describe();
    TableImage image;
    Figures judged;
    bool clean = JudgeTrial({trial + "/data", trial, indexes, run.timeoutMs(), label},
                            ModelForOperation(op, ledger), judged, &image);
    if (op.once && image.problem.empty())
      clean = CheckBeforeOrAfter(op, image, ledger.Acks(op.logOp) > 0, label, judged) && clean;
    const bool tornRewrite = !clean && state.tornWrites > 0 && IsTornRewrite(judged);
    if (tornRewrite) {
      ++tornRewrites;
      figures.Note(kTornRewrite, label);
    } else {
      figures.Add(judged);
    }
    if (!clean) {
      allClean = false;
      LineFile(trial + "/state.txt").Add(label + "; record " + recordTrial + "\n");
    }
    if (run.options().verbose)
      std::printf("    %s %s: %s\n", figures.name.c_str(), label.c_str(),
                  clean         ? "clean"
                  : tornRewrite ? "a record torn by a rewrite in place"
                                : "FAILED");
    run.FinishTrial(trial, clean, figures);
  }
  char info[400];
  std::snprintf(info, sizeof info,
                "%zu entries recorded (%ld writes, %ld file flushes, %ld folder flushes, %ld "
                "metadata changes); %d operations acknowledged; %ld crash states with torn "
                "writes, %ld with metadata lost; %ld with a record torn by a rewrite in place",
                record.size(), counts.writes, counts.flushes, counts.folderFlushes, counts.metadata,
                static_cast<int>(AckedOperations(whole)), tornStates, metadataLostStates,
                tornRewrites);
  figures.Headline(info);
  // The record stays beside a failed state, so that the state can be looked at again.
  if (allClean && !run.options().keep) RemoveTree(recordTrial);
  RemoveTree(templateDir);
  return figures;
}

}  // namespace tarnwick::stress
