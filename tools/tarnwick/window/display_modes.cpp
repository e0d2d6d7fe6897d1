/*
 * Translates between the names of display modes and their enum values. Parsing and listing both
 * read one table, so a mode added there is accepted and offered alike, in the table's order.
 */
#include "window/display_modes.h"

namespace tarnwick::script {

namespace {

struct ModeName {
  const char* name;
  DisplayMode mode;
};

constexpr ModeName kModes[] = {
    {"plain", DisplayMode::kPlain},   {"literal", DisplayMode::kLiteral},
    {"column", DisplayMode::kColumn}, {"csv", DisplayMode::kCsv},
    {"json", DisplayMode::kJson},     {"line", DisplayMode::kLine},
};

}  // namespace

// Names match exactly, letter case included; on false the caller's mode is left untouched.
bool ParseDisplayMode(const std::string& name, DisplayMode* mode) {
  for (const ModeName& candidate : kModes) {
    if (name == candidate.name) {
      *mode = candidate.mode;
      return true;
    }
  }
  return false;
}

const std::vector<std::string>& DisplayModeNames() {
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names;
    for (const ModeName& candidate : kModes)
      names.push_back(candidate.name);
    return names;
  }();
  return kNames;
}

}  // namespace tarnwick::script
