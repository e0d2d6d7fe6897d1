/*
 * Finds a status code's meaning by linear search of a compiled-in table.
 */
#include "util/status_meanings.h"

#include <iterator>

namespace tarnwick {

namespace {

struct StatusMeaningEntry {
  int32_t code;
  const char* meaning;
};

constexpr StatusMeaningEntry kMeanings[] = {
#include "status_meanings.inc"
};

}  // namespace

const char* StatusMeaning(int32_t code) noexcept {
  for (const StatusMeaningEntry& entry : kMeanings) {
    // Were a code listed twice, the earlier entry would win.
    if (entry.code == code) return entry.meaning;
  }
  return "";
}

}  // namespace tarnwick
