// Moving through records, marking, recalling and removing them, counting and summing
// (commands 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22).
#pragma once

#include "commands/engine_call.h"

namespace tarnwick {

void CmdGoRecord(EngineCall& call) noexcept;       // 10
void CmdGoTop(EngineCall& call) noexcept;          // 11
void CmdGoBottom(EngineCall& call) noexcept;       // 12
void CmdSkip(EngineCall& call) noexcept;           // 14
void CmdDeleteRange(EngineCall& call) noexcept;    // 15
void CmdRecallRange(EngineCall& call) noexcept;    // 16
void CmdRemoveRange(EngineCall& call) noexcept;    // 17
void CmdPack(EngineCall& call) noexcept;           // 18
void CmdRecordCount(EngineCall& call) noexcept;    // 19
void CmdIsDeleted(EngineCall& call) noexcept;      // 20
void CmdCurrentRecord(EngineCall& call) noexcept;  // 21
void CmdSumField(EngineCall& call) noexcept;       // 22

}  // namespace tarnwick
