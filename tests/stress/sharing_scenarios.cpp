// Several programs on one table at once: nothing acknowledged may go missing or appear twice,
// no call may fail, and the indexes must agree with the table afterwards. Readers beside a pack
// are held to what the engine promises a program whose calls a pack comes between (pass_log.h).
#include <algorithm>
#include <climits>
#include <fstream>
#include <set>

#include "pass_log.h"
#include "record_values.h"
#include "scenarios.h"
#include "table_model.h"
#include "trial_judge.h"

namespace tarnwick::stress {

namespace {

// How long the packer waits for the readers' first passes: they take milliseconds, and a reader
// that cannot finish one has its failure in its pass log.
constexpr int kFirstPassMs = 30000;

// The answers of a reader that lost its place: a skip along the index whose current record a
// pack removed, and a skip or go-to with no current record.
constexpr int kKeyNotFound = -330;
constexpr int kNoCurrentRecord = -5;

struct Worker {
  std::string what;
  std::string log;
  Child child;
};

Worker StartWorker(const std::string& trial, const std::string& what, const std::string& role,
                   Params params) {
  const std::string log = trial + "/" + what + ".log";
  params["dir"] = trial + "/data";
  params["log"] = log;
  return Worker{what, log, Child::Start(role, params, {}, trial + "/" + what + ".err")};
}

// Waits until every worker is ready, then lets them all go at once. A worker that never gets
// ready is left to its Wait, which says how it ended.
void StartTogether(std::vector<Worker>& workers, int timeoutMs) {
  for (Worker& w : workers)
    w.child.WaitNotice(timeoutMs);
  for (Worker& w : workers)
    w.child.Go();
}

void WaitAll(std::vector<Worker>& workers, size_t from, size_t to, int timeoutMs,
             Figures& figures) {
  for (size_t i = from; i < to; ++i)
    CountWorkerEnd(workers[i].child.Wait(timeoutMs), workers[i].what, figures);
}

void Touch(const std::string& path) {
  std::ofstream(path).put('\n');
}

// The scenario's one trial: its folder, with the starting table (and its ID index with `index`)
// in data/. "" when that cannot be made, the reason in figures.broken.
std::string BeginTrial(Run& run, Figures& figures, const std::string& name,
                       const std::vector<TemplateRecord>& records, bool index) {
  figures.name = name;
  figures.errorsFail = true;
  const std::string trial = run.NewTrial(name);
  if (trial.empty() || !MakeTemplate(trial + "/data", records, index, run, figures)) {
    if (figures.broken.empty()) figures.broken = "cannot make " + trial;
    return "";
  }
  figures.trials = 1;
  return trial;
}

// The workers' logs, with their acknowledged operations and failed calls added to the figures.
Ledger TallyWorkers(const std::vector<Worker>& workers, Figures& figures) {
  std::vector<std::string> logs;
  for (const Worker& w : workers)
    logs.push_back(w.log);
  const Ledger ledger = ReadLedgers(logs);
  figures.acked = AckedOperations(ledger);
  CountErrors(ledger, figures);
  return ledger;
}

// The end of the trial: the files judged against the model, the summary put first on the
// detail line, the folder kept when anything failed.
void EndTrial(Run& run, const std::string& trial, const std::vector<std::string>& indexes,
              const TableModel& model, const std::string& summary, Figures& figures) {
  const bool clean =
      JudgeTrial({trial + "/data", trial, indexes, run.timeoutMs(), ""}, model, figures);
  figures.Headline(summary);
  run.FinishTrial(trial, clean && !figures.Failed(), figures);
}

// The packer's log read in order: when each pack ran, what the table held between packs, and
// what it holds after the last.
struct PackHistory {
  struct Window {
    long startNs = 0;
    long endNs = LONG_MAX;  // a pack that never answered is running still
  };
  std::vector<Window> packs;
  // states[k]: the records the table holds after k packs, each for sure (true) or perhaps
  // (false); states[0] is the template, deleted records and all.
  std::vector<std::map<std::string, bool>> states;
  TableModel model;
};

PackHistory FollowPacker(const std::vector<TemplateRecord>& records,
                         const std::vector<LogEntry>& log) {
  PackHistory history;
  history.model = TableModel::FromTemplate(records);
  std::map<std::string, bool> table;
  std::set<std::string> pending;    // marked deleted: the next pack removes them
  std::set<std::string> uncertain;  // a deletion that failed: marked or not
  for (const TemplateRecord& r : records) {
    table[r.id] = true;
    if (r.flag == '*') pending.insert(r.id);
  }
  history.states.push_back(table);
  // An acknowledged pack removes every record marked deleted; a failed one may have or not, and
  // any pack may have removed a record whose deletion failed.
  auto packed = [&](bool done) {
    for (const std::string& base : pending) {
      if (done) {
        table.erase(base);
      } else {
        table[base] = false;
      }
      history.model.records[base].presence = done ? Expect::kForbidden : Expect::kOptional;
    }
    for (const std::string& base : uncertain) {
      table[base] = false;
      history.model.records[base].presence = Expect::kOptional;
    }
    if (done) {
      pending.clear();
      uncertain.clear();
    }
    history.states.push_back(table);
  };
  for (const LogEntry& e : log) {
    if (e.op == "delete" && e.kind != 'T') {
      history.model.records[e.base].flag = e.kind == 'K' ? '*' : '?';
      (e.kind == 'K' ? pending : uncertain).insert(e.base);
    } else if (e.op == "pack" && e.kind == 'T') {
      history.packs.push_back({e.value, LONG_MAX});
    } else if (e.op == "pack") {
      packed(e.kind == 'K');
    } else if (e.op == "pack-end" && !history.packs.empty()) {
      history.packs.back().endNs = e.value;
    }
  }
  if (history.states.size() < history.packs.size() + 1) packed(false);
  return history;
}

// What the readers' passes came to, for the detail line.
struct PassTally {
  long passes = 0;
  long besidePack = 0;            // passes that a pack overlapped
  std::map<int, long> lostPlace;  // answers of readers that lost their place, by code
};

// A reader's passes judged against the packer's history. A pass that no pack overlapped must
// read every record the table then held exactly once, and none of its calls may fail. A pass
// that a pack overlapped may lose its place (kKeyNotFound from a skip along the index,
// kNoCurrentRecord from a skip or the go-to) and skip or revisit records, but fail no other way.
// No pass may read a record that no worker wrote, or one that a pack removed before it began.
void JudgePasses(const std::vector<ReadPass>& passes, const std::string& reader, bool byIndex,
                 const PackHistory& history, PassTally& tally, Figures& figures) {
  for (const ReadPass& pass : passes) {
    ++tally.passes;
    size_t packsBefore = 0;
    bool besidePack = false;
    for (const PackHistory::Window& pack : history.packs) {
      if (pack.endNs < pass.startNs) {
        ++packsBefore;
      } else if (pack.startNs <= pass.endNs) {
        besidePack = true;
      }
    }
    const std::map<std::string, bool>& table =
        history.states[std::min(packsBefore, history.states.size() - 1)];
    const std::string label = reader + " pass " + std::to_string(pass.number);
    std::map<std::string, int> copies;
    for (const std::string& id : pass.ids) {
      std::string base;
      int version = 0;
      if (!SplitId(id, &base, &version) || version != 0 || history.states[0].count(base) == 0) {
        ++figures.garbage;
        figures.Note("reader met a record no worker wrote", label + ": ID '" + id + "'");
      } else if (table.count(base) == 0) {
        ++figures.partial;
        figures.Note("reader met a record packed away before its pass", label + ": " + base);
      } else {
        ++copies[base];
      }
    }
    if (besidePack) ++tally.besidePack;
    if (!pass.Whole()) {
      const bool lostPlace =
          besidePack && ((pass.status == kKeyNotFound && byIndex && pass.endedBy == "skip") ||
                         (pass.status == kNoCurrentRecord && pass.endedBy != "field"));
      if (lostPlace) {
        ++tally.lostPlace[pass.status];
      } else {
        ++figures.errors;
        figures.Note(pass.endedBy + " answered " + std::to_string(pass.status) +
                         (besidePack ? " beside a pack" : " beside no pack"),
                     label);
      }
    }
    if (besidePack) continue;
    for (const auto& [base, sure] : table) {
      const auto found = copies.find(base);
      const int n = found == copies.end() ? 0 : found->second;
      if (n > 1) {
        figures.duplicated += n - 1;
        figures.Note("record read twice in a pass beside no pack",
                     label + ": " + base + " read " + std::to_string(n) + " times");
      } else if (n == 0 && sure && pass.Whole()) {
        ++figures.lost;
        figures.Note("record missed by a pass beside no pack", label + ": " + base);
      }
    }
  }
}

std::string Describe(const PassTally& tally) {
  long lost = 0;
  std::string codes;
  for (const auto& [code, count] : tally.lostPlace) {
    lost += count;
    codes += (codes.empty() ? " (" : ", ") + std::to_string(code) + " x" + std::to_string(count);
  }
  return std::to_string(tally.passes) + " passes, " + std::to_string(tally.besidePack) +
         " beside a pack; lost place " + std::to_string(lost) + (codes.empty() ? "" : codes + ")");
}

}  // namespace

Figures RunConcurrentAppends(Run& run, bool withIndex) {
  Figures figures;
  const Options& o = run.options();
  const std::string trial =
      BeginTrial(run, figures, withIndex ? "append+index" : "append", {}, withIndex);
  if (trial.empty()) return figures;
  std::vector<Worker> workers;
  for (int w = 1; w <= o.writers; ++w) {
    workers.push_back(StartWorker(trial, "writer" + std::to_string(w), "append",
                                  {{"index", withIndex ? "1" : "0"},
                                   {"writer", std::to_string(w)},
                                   {"count", std::to_string(o.appends)}}));
  }
  StartTogether(workers, run.timeoutMs());
  WaitAll(workers, 0, workers.size(), run.timeoutMs(), figures);

  TableModel model;
  model.AddAppends(TallyWorkers(workers, figures));
  std::vector<std::string> indexes;
  if (withIndex) indexes.push_back(kIdIndexName);
  EndTrial(run, trial, indexes, model,
           std::to_string(o.writers) + " writers x " + std::to_string(o.appends) + " appends",
           figures);
  return figures;
}

Figures RunOpenBesideAppend(Run& run) {
  Figures figures;
  const Options& o = run.options();
  const std::string trial = BeginTrial(run, figures, "open-beside-append", {}, false);
  if (trial.empty()) return figures;
  const std::string stop = trial + "/stop";
  const int appends = o.writers * o.appends;
  std::vector<Worker> workers;
  workers.push_back(StartWorker(trial, "appender", "append",
                                {{"writer", "1"}, {"count", std::to_string(appends)}}));
  workers.push_back(StartWorker(trial, "opener", "open-loop", {{"stop", stop}}));
  StartTogether(workers, run.timeoutMs());
  WaitAll(workers, 0, 1, run.timeoutMs(), figures);
  Touch(stop);
  WaitAll(workers, 1, 2, run.timeoutMs(), figures);

  const Ledger ledger = TallyWorkers(workers, figures);
  TableModel model;
  model.AddAppends(ledger);
  const Ledger::Entry* rounds = ledger.Find("open-rounds", "");
  EndTrial(run, trial, {}, model,
           std::to_string(appends) + " appends beside " +
               std::to_string(rounds != nullptr ? rounds->lastValue : 0) + " opens",
           figures);
  return figures;
}

Figures RunTwoRewriters(Run& run) {
  Figures figures;
  const Options& o = run.options();
  const std::vector<TemplateRecord> records = NumberedRecords(o.records);
  const std::string trial = BeginTrial(run, figures, "rewrite+index", records, true);
  if (trial.empty()) return figures;
  std::mt19937_64 random = run.Random(figures.name);
  // Two rewriters on the two halves of the table.
  const int half = o.records / 2;
  std::vector<Worker> workers;
  for (int w = 1; w <= 2; ++w) {
    workers.push_back(StartWorker(trial, "rewriter" + std::to_string(w), "rewrite",
                                  {{"index", "1"},
                                   {"first", std::to_string(w == 1 ? 1 : half + 1)},
                                   {"last", std::to_string(w == 1 ? half : o.records)},
                                   {"count", std::to_string(o.rewrites)},
                                   {"seed", std::to_string(random() >> 2)}}));
  }
  StartTogether(workers, run.timeoutMs());
  WaitAll(workers, 0, workers.size(), run.timeoutMs(), figures);

  TableModel model = TableModel::FromTemplate(records);
  model.ApplyVersions(TallyWorkers(workers, figures));
  EndTrial(run, trial, {kIdIndexName}, model,
           "2 rewriters x " + std::to_string(o.rewrites) + " rewrites of " +
               std::to_string(o.records) + " records",
           figures);
  return figures;
}

Figures RunPackBesideReaders(Run& run) {
  Figures figures;
  const Options& o = run.options();
  const std::vector<TemplateRecord> records = NumberedRecords(o.packRecords, 3);
  const std::string trial = BeginTrial(run, figures, "pack-beside-readers", records, true);
  if (trial.empty()) return figures;
  const std::string stop = trial + "/stop";
  auto passLog = [&trial](int reader) {
    return trial + "/reader" + std::to_string(reader) + ".passes";
  };
  auto byIndex = [](int reader) { return reader % 2 == 0; };
  std::vector<Worker> workers;
  workers.push_back(StartWorker(
      trial, "packer", "pack",
      {{"index", "1"}, {"rounds", std::to_string(o.packRounds)}, {"deleteEvery", "7"}}));
  for (int r = 1; r <= o.readers; ++r) {
    workers.push_back(StartWorker(trial, "reader" + std::to_string(r), "read-loop",
                                  {{"index", byIndex(r) ? "1" : "0"},
                                   {"order", byIndex(r) ? "index" : "record"},
                                   {"stop", stop},
                                   {"passes", passLog(r)}}));
  }
  // The readers go first, and the packer once each has walked the whole table: every pack
  // then meets readers in the middle of a pass. The stop comes once the packer is done, so
  // each reader's last pass walks the packed table.
  for (Worker& w : workers)
    w.child.WaitNotice(run.timeoutMs());
  for (size_t r = 1; r < workers.size(); ++r)
    workers[r].child.Go();
  for (size_t r = 1; r < workers.size(); ++r)
    workers[r].child.AwaitNotice('P', std::min(run.timeoutMs(), kFirstPassMs));
  workers[0].child.Go();
  WaitAll(workers, 0, 1, run.timeoutMs(), figures);
  Touch(stop);
  WaitAll(workers, 1, workers.size(), run.timeoutMs(), figures);

  TallyWorkers(workers, figures);
  const PackHistory history = FollowPacker(records, ReadAckLog(workers[0].log));
  PassTally tally;
  for (int r = 1; r <= o.readers; ++r) {
    JudgePasses(ReadPassLog(passLog(r)), "reader" + std::to_string(r), byIndex(r), history, tally,
                figures);
  }
  if (tally.besidePack == 0) figures.Note("no pass ran beside a pack (not counted)");
  EndTrial(run, trial, {kIdIndexName}, history.model,
           std::to_string(o.packRounds) + " packs of " + std::to_string(o.packRecords) +
               " records beside " + std::to_string(o.readers) + " readers: " + Describe(tally),
           figures);
  return figures;
}

}  // namespace tarnwick::stress
