// The worker roles of the change-record scenarios (sidecar_scenarios.cpp), over a stress table
// without the memo field, so that its seeks, skips and go-tos may go without locks:
//
//   sidecar-write     runs the write paths named by `paths` (append, index-append, rewrite,
//                     delete, pack, build; comma-separated) once each, logged, then closes; no
//                     handshake. Its environment may hold TARNWICK_SHM_KILL_AT.
//   sidecar-holder    opens the table and the ID index (none with index=0), reads the whole table
//   (read_report.h) to
//                     `report`.0, sends 'R', then at each go byte one step: 1 the probe (every
//                     ID seeked, the index walked, nothing written, 'Q' at its end), 2 a whole
//                     read to `report`.1 ('P'), 3 an append (of `append`, default s1) and a
//                     whole read to `report`.2 ('A'); then it closes.
//   sidecar-read      opens the table (read-only with readOnly=1) and the ID index (none with
//                     index=0), reads the whole table to `report`, closes.
//   race-read         opens the table (read-only with readOnly=1) and the ID index, and until
//                     the stop file exists goes to random records of 1..records, seeks each
//                     one's ID and skips on, checking every record it is answered; writes its
//                     figures and every ID it met to `report` (sidecar_scenarios.cpp reads it).
#pragma once

#include <string>

#include "child_process.h"

namespace tarnwick::stress {

// Runs `role`; -1 when it is none of these.
int RunSidecarRole(const std::string& role, const Params& params);

}  // namespace tarnwick::stress
