// Memo texts read, written and searched by field name (commands 24, 25 and 40), the memo file
// compacted (1002), and the memo
// text of a field as the whole-record commands pass it on (command 28 and 30, globals form).
#pragma once

#include "commands/engine_call.h"

#include <cstdint>

namespace tarnwick {

void CmdReadMemo(EngineCall& call) noexcept;    // 24
void CmdWriteMemo(EngineCall& call) noexcept;   // 25
void CmdSearchMemo(EngineCall& call) noexcept;  // 40
// 1002: the memo file rewritten with only the memos the records point to; with "S", measured.
void CmdCompactMemo(EngineCall& call) noexcept;

// The whole memo text of field i of the current record, in a block of its own (FreeBlock it),
// as the commands give it to scripts: never cut, however long. Its length, or the negative
// status the command reports (-1 when no memory can be had for it, else the read's code).
int32_t CurrentMemoText(int16_t field, char** text) noexcept;

}  // namespace tarnwick
