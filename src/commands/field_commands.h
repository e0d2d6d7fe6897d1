// Field values, the table's structure, and the cipher on a text (commands 26, 27, 29, 38, 39).
#pragma once

namespace tarnwick {

void CmdFieldByName() noexcept;    // 26
void CmdFieldByNumber() noexcept;  // 27
void CmdGetStructure() noexcept;   // 29
void CmdEncryptText() noexcept;    // 38
void CmdDecryptText() noexcept;    // 39

}  // namespace tarnwick
