/*
 * Translates between the bytes of index pages and the values the engine works with. A header page
 * is decoded into an IndexHeader, and IndexHeaderInRange then has to accept it before its sizes
 * are used to address entries. The node page functions work in place on a page image and take the
 * entry size from that header. The header is also written to: storing a high page number can set
 * its wideChildren flag, which EncodeIndexHeader carries into the file.
 */
#include "index/index_file.h"

#include <bit>
#include <cstring>

#include "util/byte_order.h"

namespace tarnwick {

namespace {

// Offsets of the header fields in page 0.
constexpr int kRootOffset = 0;
constexpr int kPageCountOffset = 4;
constexpr int kReserved8Offset = 8;
constexpr int kKeyLengthOffset = 12;
constexpr int kKeysPerPageOffset = 14;
constexpr int kNumericOffset = 16;
constexpr int kEntrySizeOffset = 18;
constexpr int kReserved20Offset = 20;
constexpr int kUniqueOffset = 22;
constexpr int kExpressionOffset = 24;

// The sign is kept, so a damaged field with its top bit set comes out negative and fails the lower
// bounds of IndexHeaderInRange.
int16_t Load16(const uint8_t* p) {
  return static_cast<int16_t>(LoadU16(p));
}

int32_t Load32(const uint8_t* p) {
  return static_cast<int32_t>(LoadU32(p));
}

}  // namespace

int16_t PageKeyCount(const uint8_t* page) noexcept {
  return Load16(page);
}

void SetPageKeyCount(uint8_t* page, int16_t count) noexcept {
  StoreU16(page, static_cast<uint16_t>(count));
}

int32_t EntryLeftPage(const uint8_t* entry) noexcept {
  return Load32(entry);
}

int32_t EntryRecord(const uint8_t* entry) noexcept {
  return Load32(entry + 4);
}

void SetEntryRecord(uint8_t* entry, int32_t record) noexcept {
  StoreU32(entry + 4, static_cast<uint32_t>(record));
}

// Entries begin at 6 + i * entrySize. With 18-byte entries and 28 keys, entry 28 begins at 510 and
// has only two bytes left in the page.
int32_t ChildPage(const uint8_t* page, const IndexHeader& header, int32_t i) noexcept {
  const uint8_t* entry = PageEntry(page, header.entrySize, i);
  if (entry + 4 <= page + kIndexPageSize) return Load32(entry);
  const uint32_t high = header.wideChildren ? LoadU16(page + kChildHighHalfOffset) : 0;
  return static_cast<int32_t>((high << 16) | LoadU16(entry));
}

// Page 0 is the header page and never a child, so 0 is free to mean no child.
bool PageIsLeaf(const uint8_t* page) noexcept {
  return Load32(page + kEntriesOffset) == 0;  // entry 0 always lies whole in the page
}

void SetChildPage(uint8_t* page, IndexHeader* header, int32_t i, int32_t child) noexcept {
  uint8_t* entry = PageEntry(page, header->entrySize, i);
  if (entry + 4 <= page + kIndexPageSize) {
    StoreU32(entry, static_cast<uint32_t>(child));
    return;
  }
  const auto value = static_cast<uint32_t>(child);
  // The flag is set before the halves are stored, so the first high number already gets its high
  // half: 65541 is stored as 5 here and 1 in bytes 2..3.
  if (value > kHighestShortPage) header->wideChildren = true;
  StoreU16(entry, static_cast<uint16_t>(value));
  // Written even when the high half is 0; otherwise a smaller number would be read back with the
  // high half of an earlier one.
  if (header->wideChildren)
    StoreU16(page + kChildHighHalfOffset, static_cast<uint16_t>(value >> 16));
}

void DecodeIndexHeader(const uint8_t* bytes, IndexHeader* header) noexcept {
  header->rootPage = Load32(bytes + kRootOffset);
  header->pageCount = Load32(bytes + kPageCountOffset);
  header->reserved8 = Load32(bytes + kReserved8Offset);
  header->keyLength = Load16(bytes + kKeyLengthOffset);
  header->keysPerPage = Load16(bytes + kKeysPerPageOffset);
  // The mark is taken off only where what remains is a keysPerPage of the format; anything else
  // stays as read and is refused as out of range.
  header->wideChildren = false;
  // 16412 gives 28 and is taken as marked; a plain 28 gives -16356 and stays 28.
  const int16_t unmarked = static_cast<int16_t>(header->keysPerPage - kWideChildrenMark);
  if (unmarked >= kMinKeysPerPage && unmarked <= kMaxKeysPerPage) {
    header->wideChildren = true;
    header->keysPerPage = unmarked;
  }
  header->numericKeys = Load16(bytes + kNumericOffset);
  header->entrySize = Load16(bytes + kEntrySizeOffset);
  header->reserved20 = Load16(bytes + kReserved20Offset);
  header->uniqueFlag = Load16(bytes + kUniqueOffset);
  std::memcpy(header->keyExpression, bytes + kExpressionOffset, kKeyExpressionSize);
  // A text that fills all 256 bytes is cut to 255 characters.
  header->keyExpression[kKeyExpressionSize - 1] = 0;
}

void EncodeIndexHeader(const IndexHeader& header, uint8_t* page) noexcept {
  // The zeros also terminate and pad the expression, and they blank the change marker and change
  // count, which are not part of what is encoded here.
  std::memset(page, 0, kIndexPageSize);
  StoreU32(page + kRootOffset, static_cast<uint32_t>(header.rootPage));
  StoreU32(page + kPageCountOffset, static_cast<uint32_t>(header.pageCount));
  StoreU32(page + kReserved8Offset, static_cast<uint32_t>(header.reserved8));
  StoreU16(page + kKeyLengthOffset, static_cast<uint16_t>(header.keyLength));
  const int32_t keysPerPage = header.keysPerPage + (header.wideChildren ? kWideChildrenMark : 0);
  StoreU16(page + kKeysPerPageOffset, static_cast<uint16_t>(keysPerPage));
  StoreU16(page + kNumericOffset, static_cast<uint16_t>(header.numericKeys));
  StoreU16(page + kEntrySizeOffset, static_cast<uint16_t>(header.entrySize));
  StoreU16(page + kReserved20Offset, static_cast<uint16_t>(header.reserved20));
  StoreU16(page + kUniqueOffset, static_cast<uint16_t>(header.uniqueFlag));
  // Stopping at 255 characters keeps the last byte of the field 0.
  const size_t length = strnlen(header.keyExpression, kKeyExpressionSize - 1);
  std::memcpy(page + kExpressionOffset, header.keyExpression, length);
}

// Checks the unmarked keysPerPage, as DecodeIndexHeader leaves it. The first two tests make
// entrySize at least 9, so the product below cannot pass by being negative.
bool IndexHeaderInRange(const IndexHeader& header) noexcept {
  if (header.keyLength < 1 || header.keyLength > kMaxKeyLength) return false;
  if (header.entrySize < header.keyLength + kEntryKeyOffset) return false;
  if (header.keysPerPage < kMinKeysPerPage || header.keysPerPage > kMaxKeysPerPage) return false;
  // Entries beyond the page would be read from outside it.
  return header.keysPerPage * header.entrySize <= kEntryRoom;
}

// Length 5 gives 14, length 10 gives 18. Even sizes keep every entry at an even offset.
int16_t EntrySizeFor(int16_t keyLength) noexcept {
  return static_cast<int16_t>(keyLength + (keyLength & 1) + kEntryKeyOffset);
}

// Key lengths 1 and 100 give entry sizes 10 and 108, hence 50 and 4 keys, the ends of the allowed
// range.
int16_t KeysPerPageFor(int16_t entrySize) noexcept {
  return static_cast<int16_t>(kEntryRoom / entrySize);
}

void ConvertPage(uint8_t* page, const IndexHeader& header) noexcept {
  if (header.numericKeys == 0 || std::endian::native == std::endian::big) return;
  // The extra child entry of an inner page is left out: it has no key, and in a full page its key
  // bytes would lie beyond the page.
  const int16_t count = PageKeyCount(page);
  for (int16_t i = 0; i < count; ++i) {
    uint8_t* key = EntryKey(PageEntry(page, header.entrySize, i));
    for (int a = 0, b = kNumericKeyLength - 1; a < b; ++a, --b) {
      const uint8_t t = key[a];
      key[a] = key[b];
      key[b] = t;
    }
  }
}

// Copied bytewise because keys are not aligned for a double: the first one in a page begins at
// offset 14.
void StoreKeyReal(uint8_t* key, double value) noexcept {
  std::memcpy(key, &value, sizeof value);
}

double LoadKeyReal(const uint8_t* key) noexcept {
  double value;
  std::memcpy(&value, key, sizeof value);
  return value;
}

}  // namespace tarnwick
