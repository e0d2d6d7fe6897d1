#include "commands/collation_globals.h"

#include "commands/host_access.h"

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
  return Host().length(GlobalOf(selector)) != 0;
}

// One text per setting: the collation asks for a table again only after it dropped what it had.
HostText settingTexts[5];

CollationBytes Bytes(CollationSetting table) {
  HostText& text = settingTexts[static_cast<int>(table)];
  Host().readBytes(GlobalOf(table), &text);
  return {text.data(), text.length()};
}

// The version is the host's count of global writes, known once the host registered its access.
CollationSource hostSource = {IsSet, Bytes, nullptr};

}  // namespace

const CollationSource* HostCollationSource() noexcept {
  hostSource.version = Host().writeCount;
  return &hostSource;
}

}  // namespace tarnwick
