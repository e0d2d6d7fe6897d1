// The worker roles: each runs in a process of its own with its own engine, logs every
// operation (ack_log.h) and follows the harness's handshake: 'R' once its table is open, then it
// waits for the go byte, then 'S' right before its first operation. Roles exit 0 whatever the
// engine answers (the log says it), and 3 when no engine could be had.
//
// Common parameters: dir (the table's folder), log (the ack log), index (1: open the ID index).
#pragma once

#include <string>

#include "child_process.h"

namespace tarnwick::stress {

// Runs `role`; -1 when there is no such role.
int RunRole(const std::string& role, const Params& params);

}  // namespace tarnwick::stress
