// The kinds of table file the tools read, by their version byte: dBASE III (the engine's own),
// dBASE IV, FoxPro and Visual FoxPro. Only dBASE III tables are written; the others are read by
// the tools' own reader (table_reader.h) and refused by the engine.
#pragma once

namespace tarnwick::tool {

enum class MemoKind {
  kDbase3,  // .DBT, 512-byte blocks, a text ends at 0x1A
  kDbase4,  // .DBT, block size in the header, each memo with its length before it
  kFoxPro,  // .FPT, big-endian header and memo lengths
};

struct TableVariant {
  int version;
  const char* name;
  MemoKind memo;
  bool visualFoxPro;  // binary memo pointers, null flags, the 263-byte backlink
  bool engineTable;   // one the engine opens and writes
};

// The variant of a version byte; null for a byte the tools do not know.
const TableVariant* VariantOf(int version);

// The extension of the variant's memo file (".DBT" or ".FPT").
const char* MemoExtension(const TableVariant& variant);

}  // namespace tarnwick::tool
