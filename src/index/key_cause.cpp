#include "index/key_cause.h"

#include <cstdio>

#include "index/index_file.h"
#include "index/index_slot.h"
#include "storage/engine_variables.h"

namespace tarnwick {

int16_t RecordDuplicateKey(int16_t index, const uint8_t* key) noexcept {
  const IndexSlot* slot = IndexAt(index);
  RecordCause(kDuplicateKey, "duplicate key");
  if (slot->keyType == 'C') {
    // A character key is its text, padded with blanks to the key length.
    int32_t length = slot->header.keyLength;
    while (length > 0 && key[length - 1] == ' ')
      --length;
    AddCauseQuoted(reinterpret_cast<const char*>(key), length);
  } else {
    // Numbers, and dates as their day numbers.
    char number[48];
    const int length = std::snprintf(number, sizeof number, "%.15g", LoadKeyReal(key));
    AddCauseQuoted(number, length);
  }
  AddCauseWords(" in unique index");
  AddCauseQuoted(IndexDiskPath(slot));
  return kDuplicateKey;
}

}  // namespace tarnwick
