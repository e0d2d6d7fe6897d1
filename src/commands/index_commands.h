// Opening, creating, closing, selecting, rebuilding and verifying indexes, key search, and the
// texts derived from an index's key expression (commands 7, 8, 9, 13, 31, 32, 34, 44, 45, 46, 52).
// Index numbers seen by scripts are the engine's index numbers plus 1.
#pragma once

namespace tarnwick {

void CmdOpenIndex() noexcept;          // 7
void CmdCloseIndex() noexcept;         // 8
void CmdSelectIndex() noexcept;        // 9
void CmdSeek() noexcept;               // 13
void CmdCreateIndex() noexcept;        // 31
void CmdReindex() noexcept;            // 32
void CmdVerifyIndex() noexcept;        // 34
void CmdIndexExpression() noexcept;    // 44
void CmdBuildKey() noexcept;           // 45
void CmdIndexFields() noexcept;        // 46
void CmdOpenIndexReadOnly() noexcept;  // 52

}  // namespace tarnwick
