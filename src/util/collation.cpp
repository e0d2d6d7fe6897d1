// The selectors and tables are host globals, read through the source the command layer installs.
// Within one command they cannot change: the engine runs one command at a time, scripts only run
// between commands, and the engine itself writes host globals only through WriteHostGlobal (the
// start command clearing them, CmdSetHostGlobal, the per-field globals of the globals forms),
// which moves the source's version on. So, while the dispatcher holds the snapshot
// (HoldCollation/ReleaseCollation around every command), each setting is read at most once, on
// first use, and read again only after the version moved. Outside a command (code calling
// engine functions directly) every use reads the settings afresh.
//
// World tables come from host globals that a script may set to anything, so every table read
// is checked against the table text's length:
// - a case table maps a character whose code lies at or beyond the table's length to itself;
// - a sort table entry that is not complete (3 bytes) is treated as missing: a character
//   without an entry of its own sorts by itself, and a character whose weight entry (its own or
//   the one its first byte points to) is missing weighs its own code.
#include "util/collation.h"

#include <cstring>


namespace tarnwick {

namespace {

constexpr int32_t kEntrySize = 3;
constexpr unsigned char kSortsBySelf = 255;
constexpr unsigned char kFactorOne = 255;  // a factor byte of 255 counts as 1
constexpr int32_t kUnitStride = 256;       // a unit's entry lies 256 * m bytes further on

// A table's bytes as the snapshot keeps them.
class TableView {
 public:
  const char* data() const { return bytes_.data; }
  int32_t length() const { return bytes_.length; }
  void Set(CollationBytes bytes) { bytes_ = bytes; }

 private:
  CollationBytes bytes_{"", 0};
};

// What one command has read of the collation settings so far.
struct CollationSnapshot {
  const CollationSource* source = nullptr;
  bool held = false;        // a command runs: what was read may be kept
  uint32_t writeCount = 0;  // the source's version when the first setting was read
  int8_t worldSort = -1;    // selector non-empty: 1, empty: 0, not read yet: -1
  int8_t worldCase = -1;
  bool sortTableRead = false;
  bool upperTableRead = false;
  bool lowerTableRead = false;
  TableView sortTable;
  TableView upperTable;
  TableView lowerTable;
};

CollationSnapshot snapshot;

uint32_t SourceVersion() {
  return snapshot.source != nullptr ? *snapshot.source->version : 0;
}

// Forgets what was read unless it is still known to be current.
void CheckSnapshot() {
  if (snapshot.held && snapshot.writeCount == SourceVersion()) return;
  snapshot.writeCount = SourceVersion();
  snapshot.worldSort = -1;
  snapshot.worldCase = -1;
  snapshot.sortTableRead = false;
  snapshot.upperTableRead = false;
  snapshot.lowerTableRead = false;
}

bool SelectorOn(int8_t* known, CollationSetting selector) {
  // The common case, a selector already read in this command, costs three compares.
  if (*known >= 0 && snapshot.held && snapshot.writeCount == SourceVersion()) {
    return *known == 1;
  }
  CheckSnapshot();
  if (*known < 0) {
    *known = snapshot.source != nullptr && snapshot.source->isSet(selector) ? 1 : 0;
  }
  return *known == 1;
}

const TableView& Table(bool* read, TableView* table, CollationSetting setting) {
  CheckSnapshot();
  if (!*read) {
    table->Set(snapshot.source != nullptr ? snapshot.source->bytes(setting)
                                          : CollationBytes{"", 0});
    *read = true;
  }
  return *table;
}

unsigned char Code(char c) {
  return static_cast<unsigned char>(c);
}

bool HasEntry(const TableView& table, int32_t offset) {
  return offset >= 0 && offset + kEntrySize <= table.length();
}

int32_t Factor(unsigned char byte) {
  return byte == kFactorOne ? 1 : byte;
}

// The sort weight of one character: the product of the two factors of its weight entry,
// kept as a signed 16-bit number (a product of 32,768 or more wraps to a negative weight,
// which sorts before every positive one).
int16_t SortWeight(const TableView& table, unsigned char c) {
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
  if (!SelectorOn(&snapshot.worldCase, CollationSetting::kWorldCase)) {
    for (char* p = text; *p != 0; ++p) {
      if (*p >= first && *p <= last) *p = static_cast<char>(*p + shift);
    }
    return 0;
  }
  const TableView& table =
      upper ? Table(&snapshot.upperTableRead, &snapshot.upperTable, CollationSetting::kWorldUpper)
            : Table(&snapshot.lowerTableRead, &snapshot.lowerTable, CollationSetting::kWorldLower);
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
  const TableView& table =
      Table(&snapshot.sortTableRead, &snapshot.sortTable, CollationSetting::kSortOrder);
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
  if (!SelectorOn(&snapshot.worldSort, CollationSetting::kWorldSort)) return ByteOrder(a, b, n);
  return CompareByWeight(a, b, n);
}

}  // namespace

void SetCollationSource(const CollationSource* source) noexcept {
  snapshot.source = source;
  snapshot.held = false;
  CheckSnapshot();
}

void HoldCollation(const CollationSource* source) noexcept {
  snapshot.source = source;
  snapshot.held = false;
  CheckSnapshot();  // whatever an earlier command read is forgotten
  snapshot.held = true;
}

void ReleaseCollation() noexcept {
  snapshot.held = false;
}

bool WorldSortOn() noexcept {
  return SelectorOn(&snapshot.worldSort, CollationSetting::kWorldSort);
}

int16_t CompareText(const char* a, const char* b, int32_t n) noexcept {
  if (n <= 0) return 0;
  // Byte order with the selector already read in this command is the hot path of every sort
  // and search: it is kept free of calls other than memcmp.
  if (snapshot.worldSort == 0 && snapshot.held && snapshot.writeCount == SourceVersion()) {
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
