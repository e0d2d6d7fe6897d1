// The collation settings as host globals: the source through which the text ordering and case
// rules read gDBWorldSort, gDBSortOrder, gDBWorldCase, gDBWorldUpper and gDBWorldLower.
#pragma once

#include "util/collation.h"

namespace tarnwick {

const CollationSource* HostCollationSource() noexcept;

}  // namespace tarnwick
