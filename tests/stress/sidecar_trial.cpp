/*
 * Runs one trial in which a holder process keeps a table open while a separate writer changes it,
 * then checks what each program could read. RunSidecarTrial drives the order: holder read, lock
 * probe, writer, holder read, fresh reader, holder append, final judgement of the files. A Ledger
 * grows from the programs' logs as they finish, and SidecarModel turns it into the contents
 * allowed at that moment. Parent and holder move in lockstep, one go byte and one notice letter
 * per step, so a step must not be skipped or repeated.
 */
#include "sidecar_trial.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "change_record_file.h"
#include "read_report.h"
#include "trial_judge.h"

namespace tarnwick::stress {

namespace {

constexpr int kSidecarRecords = 40;
constexpr int kDeleteEvery = 5;

// Any stat failure counts as absent, so a path that cannot be reached reads the same as a missing
// file.
bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

std::vector<TemplateRecord> SidecarRecords() {
  return NumberedRecords(kSidecarRecords, kDeleteEvery);
}

// Layers are applied in order: starting records, appends, rewrites, delete marks, then the pack,
// which settles presence rather than flags.
TableModel SidecarModel(const std::vector<TemplateRecord>& records, const Ledger& ledger) {
  TableModel model = TableModel::FromTemplate(records);
  model.AddAppends(ledger);
  model.ApplyVersions(ledger);
  if (auto deletes = ledger.ops.find("delete"); deletes != ledger.ops.end()) {
    for (const auto& [base, entry] : deletes->second) {
      // An acknowledged delete must show '*'. One attempted without an acknowledgement gets '?',
      // since the mark may or may not have reached the file.
      if (entry.acks > 0) {
        model.records[base].flag = '*';
      } else if (entry.attempted >= 0) {
        model.records[base].flag = '?';
      }
    }
  }
  if (const Ledger::Entry* pack = ledger.Find("pack", ""); pack != nullptr) {
    std::vector<std::string> removed;
    for (const TemplateRecord& r : records) {
      if (r.flag != '*') continue;
      // Removal follows the flags of the starting records, not those set by the loop above.
      model.records[r.id].presence = pack->acks > 0 ? Expect::kForbidden : Expect::kOptional;
      removed.push_back(r.id);
    }
    // Without an acknowledgement each record alone is optional, but the group is tied together:
    // seven of eight marked records gone is a failure, while eight or none passes.
    if (pack->acks == 0) model.allOrNone.push_back(std::move(removed));
  }
  return model;
}

std::string NewSidecarTrial(Run& run, const std::string& name, const std::string& templateDir,
                            Figures& figures) {
  const std::string trial = run.NewTrial(name);
  if (trial.empty() || !CopyFolder(templateDir, trial + "/data")) {
    figures.broken = "cannot make the trial folder " + trial;
    return "";
  }
  return trial;
}

Child StartHolder(const std::string& trial, const std::string& name, const std::string& appendId,
                  int timeoutMs, const std::string& label, Figures& figures, bool indexed) {
  Child holder = Child::Start("sidecar-holder",
                              {{"dir", trial + "/data"},
                               {"log", trial + "/" + name + ".log"},
                               {"report", trial + "/" + name},
                               {"append", appendId},
                               {"index", indexed ? "1" : "0"}},
                              {}, trial + "/" + name + ".err");
  // 'R' arrives once the holder has read the table. On any other result the holder is waited for
  // here, and callers find out through started().
  if (holder.WaitNotice(timeoutMs) == 'R') return holder;
  CountWorkerEnd(holder.Wait(timeoutMs), name, figures, label);
  // An earlier reason is kept, so the first cause of a broken run is the one reported.
  if (figures.broken.empty()) figures.broken = label + ": the " + name + " did not open the table";
  return holder;
}

bool HolderStep(Child& holder, char notice, int timeoutMs, const std::string& label,
                Figures& figures) {
  holder.Go();
  if (holder.WaitNotice(timeoutMs) == notice) return true;
  const ChildEnd end = holder.Wait(timeoutMs);
  // A bad end has already been counted by this call; only a holder that ended acceptably without
  // giving its notice is added as a hang.
  if (CountWorkerEnd(end, "holder", figures, label)) {
    ++figures.hangs;
    figures.Note("holder stopped short",
                 label + ": no '" + std::string(1, notice) + "' (" + end.Describe() + ")");
  }
  return false;
}

bool ProbeHolder(Child& holder, const std::string& dataDir, bool indexed, int timeoutMs,
                 const std::string& label, Figures& figures, ProbeResult* result, bool holdLocks) {
  if (!holdLocks || ChangeRecordForcedOff()) {
    holder.Go();
  } else {
    std::vector<std::string> locked{dataDir + "/" + kTableName + ".DBF"};
    if (indexed) locked.push_back(dataDir + "/" + kIdIndexName + ".NDX");
    // Taken before the go byte, so the probe cannot start ahead of the locks. They last until the
    // end of this block, which lets a holder blocked on them continue before the longer wait
    // below.
    HeldReadLocks locks(locked);
    holder.Go();
    result->probed = locks.held();
    if (result->probed) result->lockFree = holder.WaitNotice(kProbeMs) == 'Q';
  }
  // An answer received under the locks used up the 'Q', so waiting again would look for a second
  // one. Otherwise the holder gets the full timeout, and a late answer still returns true with
  // lockFree false.
  if (result->lockFree || holder.WaitNotice(timeoutMs) == 'Q') return true;
  CountWorkerEnd(holder.Wait(timeoutMs), "holder", figures, label);
  ++figures.hangs;
  figures.Note("holder's probe never answered", label);
  return false;
}

bool CheckChangeRecordGone(const std::string& dataDir, const std::string& label, Figures& figures) {
  if (!Exists(ChangeRecordPath(dataDir))) return true;
  ++figures.verifyFailures;
  figures.Note("change record left once every program closed", label);
  return false;
}

// Only the exact values "off" and "0" count; an unset variable or any other text gives false.
bool ChangeRecordForcedOff() {
  const char* text = std::getenv("TARNWICK_SHM");
  return text != nullptr && (std::strcmp(text, "off") == 0 || std::strcmp(text, "0") == 0);
}

SidecarOutcome RunSidecarTrial(Run& run, const std::string& trial,
                               const std::vector<TemplateRecord>& records,
                               const SidecarTrial& setup, Figures& figures) {
  SidecarOutcome out;
  ++figures.trials;
  const int timeoutMs = run.timeoutMs();
  const std::string data = trial + "/data";
  const std::string& label = setup.label;
  bool clean = true;
  Ledger ledger;
  ledger.Add(setup.before);
  auto judge = [&](const std::string& report, const Ledger& upTo, const std::string& who) {
    // The judgement stands left of && so that it still runs, and adds to the figures, after an
    // earlier check has failed.
    clean = JudgeReadReport(ParseReadReport(report), SidecarModel(records, upTo),
                            label + ", " + who, figures) &&
            clean;
  };

  const std::string indexed = setup.tableIndexed ? "1" : "0";
  Child holder = StartHolder(trial, "holder", "s1", timeoutMs, label, figures, setup.tableIndexed);
  if (!holder.started()) return out;
  judge(trial + "/holder.0", ledger, "holder before");

  ProbeResult probe;
  // Returning early leaves out.clean false, so an unfinished trial cannot pass.
  if (!ProbeHolder(holder, data, setup.tableIndexed, timeoutMs, label, figures, &probe)) return out;
  out.probed = probe.probed;
  out.lockFree = probe.lockFree;

  uint64_t storesBefore = 0;
  const bool counted = SumChangeCounters(ChangeRecordPath(data), &storesBefore);
  // Passed to the writer alone; the holder and reader are started with an empty map.
  const std::map<std::string, std::string> env{
      {"TARNWICK_SHM_KILL_AT", std::to_string(setup.killAt)}};
  Child writer = Child::Start("sidecar-write",
                              {{"dir", data},
                               {"log", trial + "/writer.log"},
                               {"paths", setup.paths},
                               {"index", setup.writerIndex ? "1" : "0"}},
                              env, trial + "/writer.err");
  const ChildEnd end = writer.Wait(timeoutMs);
  // With killAt 0 a SIGKILL still sets killed, yet the end is counted like any other.
  out.killed = end.kind == ChildEnd::kCrashed && end.code == SIGKILL;
  // Killed by the seam as asked; any other end is judged as every worker's is.
  if (!out.killed || setup.killAt == 0)
    clean = CountWorkerEnd(end, "writer", figures, label) && clean;
  uint64_t storesAfter = 0;
  out.storesKnown = counted && SumChangeCounters(ChangeRecordPath(data), &storesAfter);
  // Counters running from 12 to 19 give 7 stores; the difference is used only when both sums could
  // be read.
  if (out.storesKnown) out.stores = storesAfter - storesBefore;
  const Ledger written = ReadLedgers({trial + "/writer.log"});
  figures.acked += AckedOperations(written);
  CountErrors(written, figures);
  clean = clean && written.failures == 0;
  // Added before the holder reads again, so the writer's appends are expected and its
  // unacknowledged operations are allowed either way.
  ledger.Add(ReadAckLog(trial + "/writer.log"));

  bool holderAlive = HolderStep(holder, 'P', timeoutMs, label, figures);
  if (holderAlive) judge(trial + "/holder.1", ledger, "holder after the writer");
  clean = clean && holderAlive;

  Child reader = Child::Start("sidecar-read",
                              {{"dir", data},
                               {"log", trial + "/reader.log"},
                               {"report", trial + "/reader.report"},
                               {"index", indexed}},
                              {}, trial + "/reader.err");
  if (CountWorkerEnd(reader.Wait(timeoutMs), "fresh reader", figures, label)) {
    judge(trial + "/reader.report", ledger, "fresh reader");
  } else {
    clean = false;
  }
  const Ledger read = ReadLedgers({trial + "/reader.log"});
  CountErrors(read, figures);
  clean = clean && read.failures == 0;

  // A dead writer's change in progress must keep nobody waiting: the holder appends beside it.
  holderAlive = holderAlive && HolderStep(holder, 'A', timeoutMs, label, figures);
  if (holderAlive) {
    // The holder is waited for before its log and last report are read, so both are complete.
    clean = CountWorkerEnd(holder.Wait(timeoutMs), "holder", figures, label) && clean;
  } else {
    clean = false;
  }
  const Ledger held = ReadLedgers({trial + "/holder.log"});
  figures.acked += AckedOperations(held);
  CountErrors(held, figures);
  clean = clean && held.failures == 0;
  ledger.Add(ReadAckLog(trial + "/holder.log"));
  if (holderAlive) judge(trial + "/holder.2", ledger, "holder after its append");

  const TableModel model = SidecarModel(records, ledger);
  std::vector<std::string> indexes;
  // Depends on the table, not the writer: the index is judged even when writerIndex is false.
  if (setup.tableIndexed) indexes.push_back(kIdIndexName);
  clean = JudgeTrial({data, trial, indexes, timeoutMs, label}, model, figures) && clean;
  // Must follow the holder's end and the judging process, because the change record stays while a
  // program has the table open.
  clean = CheckChangeRecordGone(data, label, figures) && clean;
  run.FinishTrial(trial, clean, figures);
  out.clean = clean;
  return out;
}

}  // namespace tarnwick::stress
