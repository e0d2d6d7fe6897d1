// Opening, creating, probing, selecting and closing tables (commands 3, 4, 5, 6, 33, 36, 43, 51).
#pragma once

namespace tarnwick {

void CmdOpenTable() noexcept;          // 3
void CmdCloseTable() noexcept;         // 4
void CmdSelectTable() noexcept;        // 5
void CmdCloseAllTables() noexcept;     // 6
void CmdCreateTable() noexcept;        // 33
void CmdCurrentTable() noexcept;       // 36
void CmdProbeTable() noexcept;         // 43
void CmdOpenTableReadOnly() noexcept;  // 51

}  // namespace tarnwick
