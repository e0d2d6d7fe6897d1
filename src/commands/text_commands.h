// Commands that need no open table: line ends, translation and case of texts, host globals.
#pragma once

namespace tarnwick {

void CmdConvertLineEnds() noexcept;  // 41
void CmdTranslateText() noexcept;    // 48
void CmdUpperText() noexcept;        // 49
void CmdLowerText() noexcept;        // 50
void CmdGetHostGlobal() noexcept;    // 201
void CmdSetHostGlobal() noexcept;    // 202

}  // namespace tarnwick
