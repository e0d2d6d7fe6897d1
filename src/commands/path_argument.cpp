/*
 * Builds the file path for the open commands from their arguments, or answers the call itself, so
 * that a caller only has to return on false.
 */
#include "commands/path_argument.h"

#include <cstring>

#include "commands/arguments.h"
#include "commands/result.h"
#include "storage/engine_variables.h"
#include "table/table_lifecycle.h"

namespace tarnwick {

bool PathArgument(char* path) noexcept {
  const char* name = ArgumentText(2);
  const char* folder = "";
  if (ArgumentCount() == 3) {
    folder = ArgumentText(3);
    if (std::strlen(folder) <= 2) {
      DirectError(kFolderTooShort);
      return false;
    }
  }
  const size_t folderLength = std::strlen(folder);
  const size_t nameLength = std::strlen(name);
  if (folderLength + nameLength > kMaxNameLength) {
    // Recorded first, because FinishCommand takes the code it reports from engine.lastError.
    RecordError(kCannotOpen);
    FinishCommand(kFailed);
    return false;
  }
  std::memcpy(path, folder, folderLength);
  // The extra byte is the name's terminator, which ends the joined path.
  std::memcpy(path + folderLength, name, nameLength + 1);
  return true;
}

}  // namespace tarnwick
