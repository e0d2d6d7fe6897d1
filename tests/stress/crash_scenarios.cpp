// A worker killed with SIGKILL in the middle of a writing operation, then a fresh process opens
// the files: every acknowledged record must be there once, the indexes must verify and find
// every key, and a pack or removal must be wholly done or wholly undone.
//
// A first, unkilled run of each operation measures how long it takes (and is checked like any
// trial). Looping operations (append, rewrite, memo) then run until the kill, which lands at a
// random time within the span of ten operations (at least the --window-ms floor). Single
// operations (pack, remove, build, rebuild) run once on a table big enough to take a while, and
// the kills land at random times within the measured span (a few just after its end, a check of
// the finished state).
//
// batch+append kills a worker appending batches of records (command 1000, the ID index open)
// while another program appends single records beside it: every acknowledged batch must be
// there whole and once, and of the batch the kill cut short all records or none.
//
// pack+append, remove+append, build+append and rebuild+append kill the single operation while
// another program appends throughout: the appender waits for the operation's locks and goes on
// after the kill. compact kills a memo compaction (at least 50 trials) over a table whose
// memos were each written three times: every memo must read back as it was, done or not, and the
// table hold the records as before. Its acknowledged records must survive the undo of a pack or
// removal that died (which the appender's next write does first), and the index must hold them.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "operation_model.h"
#include "scenarios.h"
#include "table_model.h"
#include "trial_judge.h"

namespace tarnwick::stress {

namespace {

constexpr int kMeasuredLoops = 10;

// How long the appender goes on after the operation's worker ended or was killed.
constexpr long kAppenderAfterMicros = 30000;

struct TrialResult {
  bool clean = false;
  bool operationDone = false;  // a single operation acknowledged before the kill
  long operationMicros = 0;    // a single operation's time, as the worker measured it
  long workMicros = 0;         // from the worker's 'S' to its end
};

// One trial; delayMicros < 0 runs the operation without a kill (a looping one kMeasuredLoops
// times). That unkilled run comes first, so the killed trials are numbered from 1 after it.
TrialResult RunTrial(Run& run, const Operation& op, const std::string& templateDir,
                     long delayMicros, uint64_t seed, Figures& figures) {
  TrialResult result;
  const std::string trial = run.NewTrial("kill-" + op.name);
  if (trial.empty() || !CopyFolder(templateDir, trial + "/data")) {
    figures.broken = "cannot make the trial folder " + trial;
    return result;
  }
  ++figures.trials;
  const std::string label = delayMicros < 0
                                ? std::string("unkilled run")
                                : "trial " + std::to_string(figures.trials - 1) + ", kill after " +
                                      std::to_string(delayMicros) + " us";
  const std::string log = trial + "/worker.log";
  Params params = op.params;
  params["dir"] = trial + "/data";
  params["log"] = log;
  params["seed"] = std::to_string(seed >> 2);
  if (delayMicros < 0 && !op.once) params["count"] = std::to_string(kMeasuredLoops);
  const std::string appenderLog = trial + "/appender.log";
  const Params appends{{"dir", trial + "/data"},
                       {"log", appenderLog},
                       {"index", "1"},
                       {"writer", "1"},
                       {"pastTheEnd", op.appenderPastTheEnd ? "1" : "0"}};
  Child appender =
      op.withAppender ? Child::Start("append", appends, {}, trial + "/appender.err") : Child();
  if (op.withAppender) {
    if (appender.WaitNotice(run.timeoutMs()) == 'R') appender.Go();
    appender.WaitNotice(run.timeoutMs());
  }
  Child worker = Child::Start(op.role, params, {}, trial + "/worker.err");
  auto started = std::chrono::steady_clock::now();
  if (worker.WaitNotice(run.timeoutMs()) == 'R') {
    worker.Go();
    if (worker.WaitNotice(run.timeoutMs()) == 'S') {
      started = std::chrono::steady_clock::now();
      if (delayMicros >= 0) {
        Pause(delayMicros);
        worker.Kill();
      }
    }
  }
  const ChildEnd end = worker.Wait(run.timeoutMs());
  result.workMicros = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - started)
                                            .count());
  bool clean = CountWorkerEnd(end, "worker", figures, label);
  Ledger appended;
  if (op.withAppender) {
    Pause(kAppenderAfterMicros);
    appender.Kill();
    clean = CountWorkerEnd(appender.Wait(run.timeoutMs()), "appender", figures, label) && clean;
    appended = ReadLedgers({appenderLog});
    figures.acked += AckedOperations(appended);
    CountErrors(appended, figures);
    clean = clean && appended.failures == 0;
  }

  const Ledger ledger = ReadLedgers({log});
  figures.acked += AckedOperations(ledger);
  CountErrors(ledger, figures);
  clean = clean && ledger.failures == 0;
  if (const Ledger::Entry* e = ledger.Find(op.logOp, ""); op.once && e != nullptr && e->acks > 0) {
    result.operationDone = true;
    result.operationMicros = e->lastValue;
  }

  TableImage image;
  TrialPlace place{trial + "/data", trial, {kIdIndexName}, run.timeoutMs(), label};
  TableModel model = ModelForOperation(op, ledger);
  model.AddAppends(appended);
  clean = JudgeTrial(place, model, figures, &image) && clean;

  if (op.once && image.problem.empty())
    clean = CheckBeforeOrAfter(op, image, result.operationDone, label, figures) && clean;
  run.FinishTrial(trial, clean, figures);
  result.clean = clean;
  return result;
}

}  // namespace

const std::vector<std::string>& KillOperations() {
  static const std::vector<std::string> kOperations = {
      "append",         "rewrite",      "memo",        "pack",          "remove",
      "build",          "rebuild",      "pack+append", "remove+append", "build+append",
      "rebuild+append", "batch+append", "compact",     "compact+append"};
  return kOperations;
}

Figures RunKillTrials(Run& run, const std::string& operation) {
  Figures figures;
  figures.name = "kill." + operation;
  const Options& o = run.options();
  const Operation op = DescribeOperation(operation, o);
  const std::string templateDir = run.root() + "/template-kill-" + operation;
  if (!MakeTemplate(templateDir, op.before, true, run, figures)) return figures;
  if (op.memoVersions > 0) {
    const Params memos{{"dir", templateDir},
                       {"last", std::to_string(op.before.size())},
                       {"versions", std::to_string(op.memoVersions)}};
    Child setup = Child::Start("setup-memos", memos, {}, templateDir + "/../setup-memos.err");
    const ChildEnd end = setup.Wait(run.timeoutMs());
    if (end.kind != ChildEnd::kExited || end.code != 0) {
      figures.broken = "writing the template's memos failed (" + end.Describe() + ")";
      return figures;
    }
  }
  const int trials = std::max(o.trials, op.minTrials);
  std::mt19937_64 random = run.Random(figures.name);

  long windowMicros = static_cast<long>(o.loopWindowMs) * 1000;
  const TrialResult first = RunTrial(run, op, templateDir, -1, random(), figures);
  // A single operation's span is the median of every finished run's, since the time of a flush
  // to a disk can vary by much from one moment to the next; 10% is added so that some kills land
  // just after the end.
  std::vector<long> spans;
  auto singleWindow = [&spans] {
    std::vector<long> sorted = spans;
    std::sort(sorted.begin(), sorted.end());
    const long median = sorted[sorted.size() / 2];
    return std::max(200L, median + median / 10);
  };
  if (!op.once) {
    windowMicros = std::max(windowMicros, first.workMicros);
  } else if (first.operationDone) {
    spans.push_back(first.operationMicros);
    windowMicros = singleWindow();
  } else {
    figures.Note("unkilled run did not finish its operation");
  }
  int inside = 0;
  long widest = windowMicros;
  for (int t = 0; t < trials && figures.broken.empty(); ++t) {
    const long delay = static_cast<long>(random() % static_cast<uint64_t>(windowMicros + 1));
    const TrialResult r = RunTrial(run, op, templateDir, delay, random(), figures);
    if (op.once && !r.operationDone) ++inside;
    if (o.verbose) {
      std::printf("    %s trial %d: kill %ld us after the start (ended after %ld us), %s\n",
                  figures.name.c_str(), t + 1, delay, r.workMicros,
                  !op.once          ? (r.clean ? "clean" : "FAILED")
                  : r.operationDone ? (r.clean ? "operation done, clean" : "operation done, FAILED")
                  : r.clean         ? "inside the operation, clean"
                                    : "inside the operation, FAILED");
    }
    if (op.once && r.operationDone) {
      spans.push_back(r.operationMicros);
      windowMicros = singleWindow();
      widest = std::max(widest, windowMicros);
    }
  }
  char info[200];
  if (op.once) {
    std::snprintf(info, sizeof info,
                  "%d records; kills 0-%ld us after the start; %d of %d inside the operation",
                  static_cast<int>(op.before.size()), widest, inside, trials);
  } else {
    std::snprintf(info, sizeof info, "%d records; kills 0-%ld us after the start",
                  static_cast<int>(op.before.size()), windowMicros);
  }
  figures.Headline(info);
  RemoveTree(templateDir);
  return figures;
}

}  // namespace tarnwick::stress
