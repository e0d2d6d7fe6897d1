/*
 * Maps a table's version byte to a fixed description of its format, from which the memo file's
 * extension also follows.
 */
#include "table_tools/table_variant.h"

namespace tarnwick::tool {

namespace {

// Each row gives the version, name, memo kind, visualFoxPro and engineTable, in that order.
constexpr TableVariant kVariants[] = {
    {0x03, "dBASE III table without memo", MemoKind::kDbase3, false, true},
    {0x83, "dBASE III table with memo", MemoKind::kDbase3, false, true},
    {0x8B, "dBASE IV table with memo", MemoKind::kDbase4, false, false},
    {0x30, "Visual FoxPro table", MemoKind::kFoxPro, true, false},
    {0x31, "Visual FoxPro table with autoincrement fields", MemoKind::kFoxPro, true, false},
    {0x32, "Visual FoxPro table with variable-length fields", MemoKind::kFoxPro, true, false},
    {0xF5, "FoxPro table with memo", MemoKind::kFoxPro, false, false},
    {0xFB, "FoxBASE table with memo", MemoKind::kFoxPro, false, false},
};

}  // namespace

// The pointer leads into a constant table that lasts as long as the program, so callers may keep
// it and must not free it.
const TableVariant* VariantOf(int version) {
  for (const TableVariant& variant : kVariants) {
    if (variant.version == version) return &variant;
  }
  return nullptr;
}

const char* MemoExtension(const TableVariant& variant) {
  return variant.memo == MemoKind::kFoxPro ? ".FPT" : ".DBT";
}

}  // namespace tarnwick::tool
