// One trial of the change-record scenarios: a program (the holder) has the table and its ID
// index open and has read it all, so that its engine goes on from what it proved; a writer runs
// some write paths, perhaps killed at its nth store into the change record; then the holder
// reads the whole table again, a fresh program reads it while the holder still has it open (the
// change record stays), and the holder appends and reads once more. Every read is judged against
// what was acknowledged (read_report.h), and at the end a fresh process judges the files
// (trial_judge.h); the change record must be gone once every program closed the table.
//
// Before the writer, the holder's probe runs while the harness holds the read locks of the table
// and of the index: when it answers then, the holder's reads went without locks.
#pragma once

#include <string>
#include <vector>

#include "ack_log.h"
#include "figures.h"
#include "scenario_support.h"
#include "table_model.h"

namespace tarnwick::stress {

// How long the probe may take while the harness holds the locks.
inline constexpr int kProbeMs = 3000;

struct SidecarTrial {
  std::string label;
  std::string paths;             // the writer's paths (sidecar_roles.h), comma-separated
  bool tableIndexed = true;      // the table has the ID index, which every reader opens
  bool writerIndex = true;       // the writer opens the ID index
  int killAt = 0;                // the writer dies at this store (TARNWICK_SHM_KILL_AT); 0: never
  std::vector<LogEntry> before;  // what earlier programs logged, before the holder opened
};

struct SidecarOutcome {
  bool clean = false;
  bool killed = false;    // the writer died by SIGKILL
  bool probed = false;    // the probe ran with the harness's locks held
  bool lockFree = false;  // ... and answered while they were held
  bool storesKnown = false;
  uint64_t stores = 0;  // stores the writer made into the change record
};

// The table every trial starts from: r1..r40, every fifth deleted.
std::vector<TemplateRecord> SidecarRecords();

// What the table may hold after the operations logged in `ledger`, over `records`: appends,
// rewrites, deletions (a deletion only attempted may or may not be marked) and a pack (one only
// attempted removed all of the records marked deleted or none).
TableModel SidecarModel(const std::vector<TemplateRecord>& records, const Ledger& ledger);

// A new trial folder with a copy of `templateDir` in data/; "" (figures.broken set) on failure.
std::string NewSidecarTrial(Run& run, const std::string& name, const std::string& templateDir,
                            Figures& figures);

SidecarOutcome RunSidecarTrial(Run& run, const std::string& trial,
                               const std::vector<TemplateRecord>& records,
                               const SidecarTrial& setup, Figures& figures);

// Starts a holder (sidecar_roles.h) over trial/data, its files trial/<name>.*, and waits until it
// has read the table; one that does not report ready is not started() any more (its end
// counted, figures.broken set).
Child StartHolder(const std::string& trial, const std::string& name, const std::string& appendId,
                  int timeoutMs, const std::string& label, Figures& figures, bool indexed = true);

// The holder's next step: the go byte, then its notice. False (the holder's end counted) when
// the notice does not come.
bool HolderStep(Child& holder, char notice, int timeoutMs, const std::string& label,
                Figures& figures);

// The holder's probe step, run while the harness holds the read locks of the table in dataDir
// (and of its ID index when `indexed`) for at most kProbeMs; without `holdLocks` (a holder that
// is expected to read under the locks, or the change record forced off) none are held. False when
// the holder never answered (its end is then counted).
struct ProbeResult {
  bool probed = false;    // the locks were held
  bool lockFree = false;  // the probe answered while they were
};
bool ProbeHolder(Child& holder, const std::string& dataDir, bool indexed, int timeoutMs,
                 const std::string& label, Figures& figures, ProbeResult* result,
                 bool holdLocks = true);

// Counts a change record still beside the table once every program closed it; true when none.
bool CheckChangeRecordGone(const std::string& dataDir, const std::string& label, Figures& figures);

// Whether every program of this run has the change record forced off (TARNWICK_SHM=off): then
// no read goes without locks.
bool ChangeRecordForcedOff();

}  // namespace tarnwick::stress
