/*
 * Supplies collation settings from host globals through two functions and the address of
 * hostGlobalWrites. IsSet looks only at a global's length, while Bytes reads its content into
 * storage kept per setting.
 */
#include "commands/collation_globals.h"

#include "host/host_globals.h"

namespace tarnwick {

namespace {

EngineGlobal GlobalOf(CollationSetting setting) {
  switch (setting) {
    case CollationSetting::kWorldSort:
      return EngineGlobal::kWorldSort;
    case CollationSetting::kSortOrder:
      return EngineGlobal::kSortOrder;
    case CollationSetting::kWorldCase:
      return EngineGlobal::kWorldCase;
    case CollationSetting::kWorldUpper:
      return EngineGlobal::kWorldUpper;
    case CollationSetting::kWorldLower:
      break;
  }
  // Reached by kWorldLower and by any value outside the enumeration.
  return EngineGlobal::kWorldLower;
}

bool IsSet(CollationSetting selector) {
  return HostGlobalLength(GlobalOf(selector)) != 0;
}

// One text per setting: the collation asks for a table again only after it dropped what it had.
HostText settingTexts[5];

CollationBytes Bytes(CollationSetting table) {
  // The enumerator is the array index, so a sixth setting needs a larger settingTexts as well as a
  // case in GlobalOf.
  HostText& text = settingTexts[static_cast<int>(table)];
  ReadHostGlobalBytes(GlobalOf(table), &text);
  return {text.data(), text.length()};
}

const CollationSource kHostSource = {IsSet, Bytes, &hostGlobalWrites};

}  // namespace

const CollationSource* HostCollationSource() noexcept {
  return &kHostSource;
}

}  // namespace tarnwick
