// The current record as one text or as one host global per field, and whole records written
// back from a text or from host globals (commands 28 and 30).
#pragma once

namespace tarnwick {

void CmdGetRecord() noexcept;  // 28
void CmdPutRecord() noexcept;  // 30

}  // namespace tarnwick
