// The scenarios. Each returns its figures; none throws.
//
//   append, append+index    K writers append M records each to one table at once
//   open-beside-append      one process appends while another opens and closes the table
//   rewrite+index           two processes rewrite disjoint halves of an indexed table
//   pack-beside-readers     one process deletes and packs while others walk the table; a
//                           pass no pack overlapped must read every record once
//   kill.<op>               a worker killed (SIGKILL) inside append, rewrite, memo, pack,
//                           remove, build or rebuild, a memo compaction, or appending batches
//                           beside a single appender; a fresh process then checks the files
//   faults, faults.sticky   the nth file call of a workload fails (LD_PRELOAD shim), for every n
//   power-loss.<workload>   the power fails at any point of a recorded workload: append,
//                           append+index, rewrite+index, memo, pack, remove, build, batch
//   sidecar.<case>          the change record beside the table: writers killed at every store
//                           into it, one left damaged or stale, the table replaced under it,
//                           readers racing killed writers (sidecar_scenarios.cpp,
//                           sidecar_race.cpp)
#pragma once

#include <string>
#include <vector>

#include "figures.h"
#include "scenario_support.h"

namespace tarnwick::stress {

Figures RunConcurrentAppends(Run& run, bool withIndex);
Figures RunOpenBesideAppend(Run& run);
Figures RunTwoRewriters(Run& run);
Figures RunPackBesideReaders(Run& run);

// The operations of the kill trials, in order.
const std::vector<std::string>& KillOperations();
Figures RunKillTrials(Run& run, const std::string& operation);

Figures RunFaultInjection(Run& run, bool sticky);

// The workloads of the power-loss scenarios, in order.
const std::vector<std::string>& PowerLossWorkloads();
Figures RunPowerLoss(Run& run, const std::string& workload);

Figures RunSidecarKillAtStore(Run& run);
Figures RunSidecarScribbled(Run& run);
Figures RunSidecarReplaced(Run& run);
Figures RunSidecarReaderRace(Run& run);

}  // namespace tarnwick::stress
