// Moving through records, marking, recalling and removing them, counting and summing
// (commands 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22).
#pragma once

namespace tarnwick {

void CmdGoRecord() noexcept;       // 10
void CmdGoTop() noexcept;          // 11
void CmdGoBottom() noexcept;       // 12
void CmdSkip() noexcept;           // 14
void CmdDeleteRange() noexcept;    // 15
void CmdRecallRange() noexcept;    // 16
void CmdRemoveRange() noexcept;    // 17
void CmdPack() noexcept;           // 18
void CmdRecordCount() noexcept;    // 19
void CmdIsDeleted() noexcept;      // 20
void CmdCurrentRecord() noexcept;  // 21
void CmdSumField() noexcept;       // 22

}  // namespace tarnwick
