/*
 * Joins the folder and name arguments into one path in the caller's buffer, which stays untouched
 * when the call is answered with an error instead.
 */
#include "commands/path_argument.h"

#include <cstring>

#include "commands/arguments.h"
#include "commands/result.h"
#include "storage/engine_variables.h"
#include "table/table_lifecycle.h"

namespace tarnwick {

bool PathArgument(EngineCall& call, char* path) noexcept {
  const char* name = ArgumentText(call, 2);
  const char* folder = "";
  if (ArgumentCount(call) == 3) {
    folder = ArgumentText(call, 3);
    // An empty third argument is refused too, not taken as "no folder".
    if (std::strlen(folder) <= 2) {
      DirectError(call, kFolderTooShort);
      return false;
    }
  }
  const size_t folderLength = std::strlen(folder);
  const size_t nameLength = std::strlen(name);
  // The closing NUL is not counted: 200 + 55 characters still fit, 200 + 56 do not.
  if (folderLength + nameLength > kMaxNameLength) {
    // Recorded before FinishCommand, which answers kFailed with the recorded code.
    RecordCause(kCannotOpen, "folder and file name longer than 255 characters");
    AddCauseQuoted(name);
    FinishCommand(call, kFailed);
    return false;
  }
  std::memcpy(path, folder, folderLength);
  // The extra byte is the name's NUL, which ends the whole path.
  std::memcpy(path + folderLength, name, nameLength + 1);
  return true;
}

}  // namespace tarnwick
