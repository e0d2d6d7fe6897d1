// The change record beside a table (STRESS.DBF-shm): programs that trust what they proved while
// its counters stand still must never be misled by a writer that died mid-change, by a record
// left damaged or stale while the table was closed, or by a table replaced under it.
//
//   sidecar.kill-at-store  for each write path a dry run counts the writer's stores into the
//                          change record; then for every n of them a writer dies (SIGKILL, by
//                          TARNWICK_SHM_KILL_AT) at its nth store while a holder has the table
//                          open (sidecar_trial.h); store n + 1 must find the writer done (the
//                          short run: the indexed append, the rewrite and the pack only)
//   sidecar.scribbled      before any program opens the table, its change record is random
//                          bytes, short, empty, another table's, one with stale counters or a
//                          change in progress, or the one a killed holder or a killed writer
//                          left; then a trial with an unkilled writer
//   sidecar.replaced       a holder has the table open when another table (with its index) is
//                          renamed over it: fresh programs must read and write the new table,
//                          the holder goes on with the one it opened
#include <cstdio>

#include "change_record_file.h"
#include "read_report.h"
#include "scenarios.h"
#include "sidecar_trial.h"
#include "text_files.h"
#include "trial_judge.h"

namespace tarnwick::stress {

namespace {

struct WritePath {
  const char* path;
  bool tableIndexed;  // the table has the ID index (every reader opens it)
  bool writerIndex;   // the writer opens it too
  bool inShortRun;    // also in the short run, which keeps to the paths that change the index
};

constexpr WritePath kWritePaths[] = {
    {"append", false, false, false}, {"index-append", true, true, true},
    {"rewrite", true, true, true},   {"delete", true, true, false},
    {"pack", true, true, true},      {"build", true, false, false},
};

// The paths of the scribble and replacement trials' writer.
constexpr char kUnkilledPaths[] = "index-append,rewrite";

std::string MakeSidecarTemplate(Run& run, const std::string& name,
                                const std::vector<TemplateRecord>& records, Figures& figures,
                                bool index = true) {
  const std::string dir = run.root() + "/template-" + name;
  return MakeTemplate(dir, records, index, run, figures, false) ? dir : "";
}

// The figures of scenario `name`, whose every failed call counts, and its indexed template of
// SidecarRecords() in root/template-<name>; "" (figures.broken set) when it cannot be made.
std::string BeginSidecarScenario(Run& run, const std::string& name, Figures& figures) {
  figures.name = name;
  figures.errorsFail = true;
  return MakeSidecarTemplate(run, name, SidecarRecords(), figures);
}

// Adds the probe's outcome to the counts of the detail line.
struct ProbeCounts {
  int probed = 0;
  int lockFree = 0;
  void Add(bool wasProbed, bool wentLockFree) {
    probed += wasProbed ? 1 : 0;
    lockFree += wentLockFree ? 1 : 0;
  }
  // Reads that never went without locks, while the change record was on, were not the reads
  // the scenario is about.
  void Judge(Figures& figures) const {
    if (probed > 0 && lockFree == 0 && !ChangeRecordForcedOff()) {
      ++figures.errors;
      figures.Note("no read went without locks");
    }
  }
  std::string Text() const {
    return "lock-free probes " + std::to_string(lockFree) + " of " + std::to_string(probed);
  }
};

}  // namespace

Figures RunSidecarKillAtStore(Run& run) {
  Figures figures;
  const std::vector<TemplateRecord> records = SidecarRecords();
  const std::string indexedTemplate = BeginSidecarScenario(run, "sidecar.kill-at-store", figures);
  const std::string plainTemplate =
      MakeSidecarTemplate(run, "sidecar-kill-plain", records, figures, false);
  if (indexedTemplate.empty() || plainTemplate.empty()) return figures;
  ProbeCounts probes;
  std::string stores;
  long kills = 0;
  for (const WritePath& w : kWritePaths) {
    if (run.options().shortMode && !w.inShortRun) continue;
    const std::string& templateDir = w.tableIndexed ? indexedTemplate : plainTemplate;
    SidecarTrial setup;
    setup.paths = w.path;
    setup.tableIndexed = w.tableIndexed;
    setup.writerIndex = w.writerIndex;
    setup.label = std::string(w.path) + " dry run";
    std::string trial = NewSidecarTrial(run, "sidecar-kill", templateDir, figures);
    if (trial.empty()) break;
    const SidecarOutcome dry = RunSidecarTrial(run, trial, records, setup, figures);
    probes.Add(dry.probed, dry.lockFree);
    if (!dry.storesKnown || dry.killed || dry.stores == 0) {
      figures.broken = setup.label + ": no stores into the change record counted";
      break;
    }
    stores += (stores.empty() ? "" : ", ") + std::string(w.path) + " " + std::to_string(dry.stores);
    // Store n + 1 is past the path's last: the writer must finish, or the dry run miscounted.
    for (uint64_t n = 1; n <= dry.stores + 1 && figures.broken.empty(); ++n) {
      setup.killAt = static_cast<int>(n);
      setup.label = std::string(w.path) + " killed at store " + std::to_string(n);
      trial = NewSidecarTrial(run, "sidecar-kill", templateDir, figures);
      if (trial.empty()) break;
      const SidecarOutcome o = RunSidecarTrial(run, trial, records, setup, figures);
      probes.Add(o.probed, o.lockFree);
      kills += o.killed ? 1 : 0;
      if (o.killed != (n <= dry.stores)) {
        ++figures.errors;
        figures.Note("writer's stores differ from the dry run",
                     setup.label + (o.killed ? ": killed" : ": not killed"));
      }
    }
  }
  probes.Judge(figures);
  figures.Headline(std::to_string(records.size()) + " records; stores per path: " + stores + "; " +
                   std::to_string(kills) + " writers killed; " + probes.Text());
  RemoveTree(indexedTemplate);
  RemoveTree(plainTemplate);
  return figures;
}

Figures RunSidecarScribbled(Run& run) {
  Figures figures;
  const std::vector<TemplateRecord> records = SidecarRecords();
  const std::string templateDir = BeginSidecarScenario(run, "sidecar.scribbled", figures);
  if (templateDir.empty()) return figures;
  // A record as a program lays it out, taken from the template while a holder has it open (then
  // killed, so that it is not deleted): another table's record, for every trial's table.
  std::string laidOut;
  {
    Child holder = Child::Start("sidecar-holder",
                                {{"dir", templateDir}, {"report", run.root() + "/scribble-holder"}},
                                {}, run.root() + "/scribble-holder.err");
    if (holder.WaitNotice(run.timeoutMs()) == 'R')
      ReadWholeFile(ChangeRecordPath(templateDir), &laidOut);
    holder.Kill();
    holder.Wait(run.timeoutMs());
    RemoveTree(ChangeRecordPath(templateDir));
  }
  if (laidOut.size() < 4096) {
    figures.broken = "no change record to copy from the template";
    return figures;
  }
  std::mt19937_64 random = run.Random(figures.name);
  ProbeCounts probes;
  const char* kinds[] = {"random bytes",
                         "short",
                         "empty",
                         "another table's",
                         "stale counters",
                         "change in progress",
                         "left by a killed holder",
                         "left by a killed writer"};
  for (const char* kind : kinds) {
    const std::string trial = NewSidecarTrial(run, "sidecar-scribbled", templateDir, figures);
    if (trial.empty()) break;
    const std::string data = trial + "/data";
    const std::string record = ChangeRecordPath(data);
    const std::string what = kind;
    SidecarTrial setup;
    setup.paths = kUnkilledPaths;
    setup.label = "change record " + what;
    bool made = true;
    std::string bytes;
    if (what == "random bytes") {
      made = WriteWholeFile(record, RandomBytes(random, 4096));
    } else if (what == "short") {
      made = WriteWholeFile(record, RandomBytes(random, 100));
    } else if (what == "empty") {
      made = WriteWholeFile(record, "");
    } else if (what == "another table's") {
      made = WriteWholeFile(record, laidOut);
    } else if (what == "stale counters" || what == "change in progress") {
      made = PatchedChangeRecord(laidOut, data + "/" + kTableName + ".DBF",
                                 data + "/" + kIdIndexName + ".NDX", 1000 + random() % 1000,
                                 what == "stale counters" ? 0 : 1, &bytes) &&
             WriteWholeFile(record, bytes);
    } else if (what == "left by a killed holder") {
      Child holder = Child::Start("sidecar-holder", {{"dir", data}, {"report", trial + "/early"}},
                                  {}, trial + "/early.err");
      made = holder.WaitNotice(run.timeoutMs()) == 'R';
      holder.Kill();
      holder.Wait(run.timeoutMs());
    } else {
      // Alone with the table, killed at its second store: inside its change of the table.
      Child writer = Child::Start(
          "sidecar-write",
          {{"dir", data}, {"log", trial + "/early.log"}, {"paths", "index-append"}, {"index", "1"}},
          {{"TARNWICK_SHM_KILL_AT", "2"}}, trial + "/early.err");
      writer.Wait(run.timeoutMs());
      setup.before = ReadAckLog(trial + "/early.log");
    }
    if (!made || !ReadWholeFile(record, &bytes)) {
      figures.broken = setup.label + ": the change record could not be left in " + data;
      break;
    }
    const SidecarOutcome o = RunSidecarTrial(run, trial, records, setup, figures);
    probes.Add(o.probed, o.lockFree);
  }
  // Not judged: a record in doubt may cost a program its trust, never a right answer.
  figures.Headline(std::to_string(records.size()) + " records; " +
                   std::to_string(sizeof kinds / sizeof kinds[0]) +
                   " kinds of change record left behind; " + probes.Text());
  RemoveTree(templateDir);
  return figures;
}

Figures RunSidecarReplaced(Run& run) {
  Figures figures;
  const std::vector<TemplateRecord> records = SidecarRecords();
  const std::string templateDir = BeginSidecarScenario(run, "sidecar.replaced", figures);
  if (templateDir.empty()) return figures;
  const int timeoutMs = run.timeoutMs();
  ProbeCounts probes;
  // The new table is larger, as large (a count kept from the old one would fit) and smaller.
  for (const int newCount : {60, static_cast<int>(records.size()), 20}) {
    const std::string trial = NewSidecarTrial(run, "sidecar-replaced", templateDir, figures);
    if (trial.empty()) break;
    ++figures.trials;
    const std::string label = "replaced by " + std::to_string(newCount) + " records";
    const std::string data = trial + "/data";
    const std::string other = trial + "/other";
    const std::vector<TemplateRecord> newRecords = NumberedRecords(newCount, 0, "n");
    if (!MakeTemplate(other, newRecords, true, run, figures, false)) break;
    bool clean = true;
    Ledger newLedger;  // what was acknowledged in the new table
    auto judge = [&](const std::string& report, const std::vector<TemplateRecord>& table,
                     const Ledger& ledger, const std::string& who) {
      clean = JudgeReadReport(ParseReadReport(report), SidecarModel(table, ledger),
                              label + ", " + who, figures) &&
              clean;
    };
    // A holder's steps after its probe: a whole read, then its append and a read, and its end;
    // `table` and `ledger` are what it must find.
    auto readStep = [&](Child& holder, const std::string& name,
                        const std::vector<TemplateRecord>& table, const Ledger& ledger) {
      const bool read = HolderStep(holder, 'P', timeoutMs, label, figures);
      if (read) judge(trial + "/" + name + ".1", table, ledger, name);
      clean = clean && read;
      return read;
    };
    auto appendStep = [&](Child& holder, const std::string& name,
                          const std::vector<TemplateRecord>& table, Ledger ledger) {
      const bool appended = HolderStep(holder, 'A', timeoutMs, label, figures);
      if (appended) clean = CountWorkerEnd(holder.Wait(timeoutMs), name, figures, label) && clean;
      const std::vector<LogEntry> log = ReadAckLog(trial + "/" + name + ".log");
      Ledger own;
      own.Add(log);
      figures.acked += AckedOperations(own);
      CountErrors(own, figures);
      clean = clean && appended && own.failures == 0;
      ledger.Add(log);
      if (appended) judge(trial + "/" + name + ".2", table, ledger, name + " after its append");
      return ledger;
    };
    auto probe = [&](Child& holder, bool count) {
      ProbeResult result;
      const bool answered =
          ProbeHolder(holder, data, true, timeoutMs, label, figures, &result, count);
      if (count) probes.Add(result.probed, result.lockFree);
      clean = clean && answered;
      return answered;
    };

    // The old table's holder has read it all and goes without locks.
    Child old = StartHolder(trial, "old-holder", "s0", timeoutMs, label, figures);
    if (!old.started()) break;
    judge(trial + "/old-holder.0", records, Ledger(), "old holder");
    if (!probe(old, true)) break;

    for (const std::string& file :
         {std::string(kTableName) + ".DBF", std::string(kIdIndexName) + ".NDX"}) {
      if (std::rename((other + "/" + file).c_str(), (data + "/" + file).c_str()) != 0)
        figures.broken = label + ": cannot rename " + file;
    }
    if (!figures.broken.empty()) break;

    // A program that opens the new file beside the old one's change record: it can neither
    // trust nor tell that record, and must still hold it, so that no later program lays it out
    // anew for the new file and trusts what this one writes untold.
    Child first = StartHolder(trial, "new-holder", "s1", timeoutMs, label, figures);
    if (!first.started()) break;
    judge(trial + "/new-holder.0", newRecords, newLedger, "first new holder");
    // The old holder goes on with the table it opened, and closes.
    if (!readStep(old, "old-holder", records, Ledger())) break;
    appendStep(old, "old-holder", records, Ledger());
    Child second = StartHolder(trial, "late-holder", "s2", timeoutMs, label, figures);
    if (!second.started()) break;
    judge(trial + "/late-holder.0", newRecords, newLedger, "late new holder");
    if (!probe(first, false) || !readStep(first, "new-holder", newRecords, newLedger)) break;
    newLedger = appendStep(first, "new-holder", newRecords, newLedger);
    // The late holder read the new table before the first one appended: it must see that.
    if (!probe(second, false) || !readStep(second, "late-holder", newRecords, newLedger)) break;

    Child writer = Child::Start(
        "sidecar-write",
        {{"dir", data}, {"log", trial + "/writer.log"}, {"paths", "index-append"}, {"index", "1"}},
        {}, trial + "/writer.err");
    clean = CountWorkerEnd(writer.Wait(timeoutMs), "writer", figures, label) && clean;
    const std::vector<LogEntry> written = ReadAckLog(trial + "/writer.log");
    Ledger writerLedger;
    writerLedger.Add(written);
    figures.acked += AckedOperations(writerLedger);
    CountErrors(writerLedger, figures);
    clean = clean && writerLedger.failures == 0;
    newLedger.Add(written);

    Child reader =
        Child::Start("sidecar-read",
                     {{"dir", data}, {"log", trial + "/reader.log"}, {"report", trial + "/reader"}},
                     {}, trial + "/reader.err");
    if (CountWorkerEnd(reader.Wait(timeoutMs), "fresh reader", figures, label)) {
      judge(trial + "/reader", newRecords, newLedger, "fresh reader");
    } else {
      clean = false;
    }

    newLedger = appendStep(second, "late-holder", newRecords, newLedger);

    clean = JudgeTrial({data, trial, {kIdIndexName}, timeoutMs, label},
                       SidecarModel(newRecords, newLedger), figures) &&
            clean;
    clean = CheckChangeRecordGone(data, label, figures) && clean;
    run.FinishTrial(trial, clean, figures);
  }
  probes.Judge(figures);
  figures.Headline(std::to_string(records.size()) + " records replaced by 60, 40 and 20; " +
                   probes.Text());
  RemoveTree(templateDir);
  return figures;
}

}  // namespace tarnwick::stress
