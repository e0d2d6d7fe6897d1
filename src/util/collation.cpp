// The selectors and tables are host globals. Within one command they cannot change: the engine
// runs one command at a time, scripts only run between commands, and the engine itself writes
// host globals only through WriteHostGlobal (the start command clearing them, CmdSetHostGlobal,
// the per-field globals of the globals forms). So, while the dispatcher holds the snapshot
// (HoldCollation/ReleaseCollation around every command), each global is read at most once, on
// first use, and read again only after an engine write to any host global. Outside a command
// (code calling engine functions directly) every use reads the globals afresh.
//
// World tables come from host globals that a script may set to anything, so every table read
// is checked against the table text's length:
// - a case table maps a character whose code lies at or beyond the table's length to itself;
// - a sort table entry that is not complete (3 bytes) is treated as missing: a character
//   without an entry of its own sorts by itself, and a character whose weight entry (its own or
//   the one its first byte points to) is missing weighs its own code.
#include "util/collation.h"

#include <cstring>

#include "host/host_globals.h"

namespace tarnwick {

namespace {

constexpr int32_t kEntrySize = 3;
constexpr unsigned char kSortsBySelf = 255;
constexpr unsigned char kFactorOne = 255;  // a factor byte of 255 counts as 1
constexpr int32_t kUnitStride = 256;       // a unit's entry lies 256 * m bytes further on

// What one command has read of the collation globals so far.
struct CollationSnapshot {
  bool held = false;        // a command runs: what was read may be kept
  uint32_t writeCount = 0;  // HostGlobalWriteCount() when the first global was read
  int8_t worldSort = -1;    // selector non-empty: 1, empty: 0, not read yet: -1
  int8_t worldCase = -1;
  bool sortTableRead = false;
  bool upperTableRead = false;
  bool lowerTableRead = false;
  HostText sortTable;
  HostText upperTable;
  HostText lowerTable;
};

CollationSnapshot snapshot;

// Forgets what was read unless it is still known to be current.
void CheckSnapshot() {
  if (snapshot.held && snapshot.writeCount == HostGlobalWriteCount()) return;
  snapshot.writeCount = HostGlobalWriteCount();
  snapshot.worldSort = -1;
  snapshot.worldCase = -1;
  snapshot.sortTableRead = false;
  snapshot.upperTableRead = false;
  snapshot.lowerTableRead = false;
}

bool SelectorOn(int8_t* known, EngineGlobal selector) {
  // The common case, a selector already read in this command, costs three compares.
  if (*known >= 0 && snapshot.held && snapshot.writeCount == HostGlobalWriteCount()) {
    return *known == 1;
  }
  CheckSnapshot();
  if (*known < 0) *known = HostGlobalLength(selector) != 0 ? 1 : 0;
  return *known == 1;
}

const HostText& Table(bool* read, HostText* table, EngineGlobal global) {
  CheckSnapshot();
  if (!*read) {
    ReadHostGlobalBytes(global, table);
    *read = true;
  }
  return *table;
}

unsigned char Code(char c) {
  return static_cast<unsigned char>(c);
}

bool HasEntry(const HostText& table, int32_t offset) {
  return offset >= 0 && offset + kEntrySize <= table.length();
}

int32_t Factor(unsigned char byte) {
  return byte == kFactorOne ? 1 : byte;
}

// The sort weight of one character: the product of the two factors of its weight entry,
// kept as a signed 16-bit number (a product of 32,768 or more wraps to a negative weight,
// which sorts before every positive one).
int16_t SortWeight(const HostText& table, unsigned char c) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(table.data());
  int32_t offset = kEntrySize * c;
  if (!HasEntry(table, offset)) return c;
  if (bytes[offset] != kSortsBySelf) {
    offset += kUnitStride * bytes[offset];
    if (!HasEntry(table, offset)) return c;
  }
  return static_cast<int16_t>(Factor(bytes[offset + 1]) * Factor(bytes[offset + 2]));
}

// Maps each character of the NUL-terminated text through `table` of `length` bytes; codes
// beyond the table stay as they are. A character mapped to NUL ends the text there.
void MapText(char* text, const char* table, int32_t length) {
  for (char* p = text; *p != 0; ++p) {
    const unsigned char c = Code(*p);
    if (c >= length) continue;
    *p = table[c];
    if (*p == 0) break;
  }
}

// By default only the 26 letters from `first` to `last` change, by `shift`; bytes from 128 up
// are left alone whatever the host's locale.
int16_t ChangeCase(char* text, bool upper, char first, char last, int shift) {
  if (!SelectorOn(&snapshot.worldCase, EngineGlobal::kWorldCase)) {
    for (char* p = text; *p != 0; ++p) {
      if (*p >= first && *p <= last) *p = static_cast<char>(*p + shift);
    }
    return 0;
  }
  const HostText& table =
      upper ? Table(&snapshot.upperTableRead, &snapshot.upperTable, EngineGlobal::kWorldUpper)
            : Table(&snapshot.lowerTableRead, &snapshot.lowerTable, EngineGlobal::kWorldLower);
  MapText(text, table.data(), table.length());
  return 0;
}

int16_t CompareByWeight(const char* a, const char* b, int32_t n) {
  // World order. Equal characters never decide anything, whether they sort by themselves or
  // begin a two-character unit: a unit is compared as its two characters in turn, so texts
  // holding the same starting character are ordered by the characters after it, and a unit
  // takes two of the n positions. Thus n always counts bytes and nothing past the n bytes of
  // either text is read. The first differing character decides by weight.
  int32_t i = 0;
  while (i < n && a[i] == b[i]) {
    ++i;
  }
  if (i == n) return 0;
  const HostText& table =
      Table(&snapshot.sortTableRead, &snapshot.sortTable, EngineGlobal::kSortOrder);
  const int16_t weightA = SortWeight(table, Code(a[i]));
  const int16_t weightB = SortWeight(table, Code(b[i]));
  // Two different characters of equal weight give -1: a sorts first, never "equal".
  return weightB < weightA ? 1 : -1;
}

int16_t ByteOrder(const char* a, const char* b, int32_t n) {
  const int r = std::memcmp(a, b, static_cast<size_t>(n));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

[[gnu::noinline]] int16_t CompareReadingSelector(const char* a, const char* b, int32_t n) {
  if (!SelectorOn(&snapshot.worldSort, EngineGlobal::kWorldSort)) return ByteOrder(a, b, n);
  return CompareByWeight(a, b, n);
}

}  // namespace

void HoldCollation() noexcept {
  snapshot.held = false;
  CheckSnapshot();  // whatever an earlier command read is forgotten
  snapshot.held = true;
}

void ReleaseCollation() noexcept {
  snapshot.held = false;
}

int16_t CompareText(const char* a, const char* b, int32_t n) noexcept {
  if (n <= 0) return 0;
  // Byte order with the selector already read in this command is the hot path of every sort
  // and search: it is kept free of calls other than memcmp.
  if (snapshot.worldSort == 0 && snapshot.held && snapshot.writeCount == HostGlobalWriteCount()) {
    return ByteOrder(a, b, n);
  }
  return CompareReadingSelector(a, b, n);
}

int16_t UpperText(char* text) noexcept {
  return ChangeCase(text, true, 'a', 'z', 'A' - 'a');
}

int16_t LowerText(char* text) noexcept {
  return ChangeCase(text, false, 'A', 'Z', 'a' - 'A');
}

int16_t TranslateText(char* text, const char* table, int32_t tableLength) noexcept {
  // The table comes from the script as a text and may be shorter than 256 bytes.
  MapText(text, table, tableLength);
  return 0;
}

}  // namespace tarnwick
