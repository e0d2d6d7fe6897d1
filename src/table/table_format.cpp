/*
 * Turns field definitions into an on-disk table header and reads such a header back. For a new
 * table, BuildTableFile passes each definition through the cleaning helpers before storing it in
 * the caller's block. For an existing one, CountDescriptors has to run first, because
 * ReadDescriptors trusts the count it is given and checks no header length. Nothing here records
 * an error: callers act on the answers.
 */
#include "table/table_format.h"

#include <cstring>

#include "util/byte_order.h"
#include "util/collation.h"
#include "util/date.h"
#include "util/error_code.h"

namespace tarnwick {

namespace {

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A character that is not a digit counts as 0 but keeps its place, so "2 24" gives 2024.
int Digits(const char* text, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    char c = text[i];
    value = value * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
  }
  return value;
}

// A field name as it is stored: upper-cased, cut at the first character that a dBASE name
// cannot hold, zero-padded to 11 bytes.
void CleanFieldName(const char* definition, uint8_t* out) {
  char name[12];
  std::memcpy(name, definition, 11);
  name[11] = 0;
  UpperText(name);
  // Once set, this stays set, so "AB-C" is stored as "AB" and zeros, with no stray "C" behind
  // them.
  bool cut = false;
  for (int i = 0; i < 10; ++i) {
    if (!cut && !IsNameCharacter(name[i])) cut = true;
    out[i] = cut ? 0 : static_cast<uint8_t>(name[i]);
  }
  out[10] = 0;
}

char CleanFieldType(char type) {
  char text[2] = {type, 0};
  UpperText(text);
  char upper = text[0];
  return upper == 'D' || upper == 'L' || upper == 'N' || upper == 'M' ? upper : 'C';
}

int16_t CleanFieldLength(int16_t definitionLength, char type) {
  // Only the low byte counts: 300 becomes 44, and 256 becomes 0, which the next step raises to 1.
  // The type rules come last so that they override the length asked for.
  int16_t length = static_cast<uint8_t>(definitionLength);
  if (length < 1) length = 1;
  if (length > kMaxFieldLength) length = kMaxFieldLength;
  if (type == 'L') length = 1;
  if (type == 'D') length = 8;
  if (type == 'M') length = 10;
  if (type == 'N' && length > 19) length = 19;
  return length;
}

int16_t CleanDecimals(int16_t definitionDecimals, char type, int16_t length) {
  if (type != 'N' || length <= 2) return 0;
  int16_t decimals = static_cast<uint8_t>(definitionDecimals);
  // Leaves room for the point and one digit before it: length 5 with 9 decimals is cut to 3.
  if (decimals >= length - 1) decimals = static_cast<int16_t>(length - 2);
  return decimals;
}

}  // namespace

int32_t HeaderLength(const TableSlot* table) noexcept {
  return LoadU16(table->header + kHeaderLengthOffset);
}

int32_t HeaderRecordCount(const TableSlot* table) noexcept {
  return static_cast<int32_t>(LoadU32(table->header + kCountOffset));
}

void PutTodayDate(uint8_t* header) noexcept {
  char today[8];
  TodayText(today);
  header[kDateOffset] = static_cast<uint8_t>(Digits(today, 4) - 1900);
  header[kDateOffset + 1] = static_cast<uint8_t>(Digits(today + 4, 2));
  header[kDateOffset + 2] = static_cast<uint8_t>(Digits(today + 6, 2));
}

int32_t DateStamp(const uint8_t* dateBytes) noexcept {
  auto byte = [&](int i) { return static_cast<int32_t>(static_cast<int8_t>(dateBytes[i])); };
  return byte(0) * 65536 + byte(1) * 256 + byte(2);
}

int32_t BuildTableFile(uint8_t* block, int16_t count, const FieldDescriptor* definitions) noexcept {
  // Starts at 1 for the deletion flag ahead of the fields.
  int32_t recordLength = 1;
  bool hasMemo = false;
  for (int16_t i = 0; i < count; ++i) {
    const FieldDescriptor& definition = definitions[i];
    uint8_t* descriptor = block + kDescriptorSize * (i + 1);
    CleanFieldName(definition.name, descriptor);
    char type = CleanFieldType(definition.type);
    int16_t length = CleanFieldLength(definition.length, type);
    descriptor[11] = static_cast<uint8_t>(type);
    descriptor[16] = static_cast<uint8_t>(length);
    descriptor[17] = static_cast<uint8_t>(CleanDecimals(definition.decimals, type, length));
    recordLength += length;
    hasMemo = hasMemo || type == 'M';
  }
  // With two fields this is 97: 0x0D goes to byte 96 and 0x1A to byte 97, where the first record
  // will start, so the block needs 98 bytes.
  const int32_t headerLength = kDescriptorSize * (count + 1) + 1;
  block[headerLength - 1] = kDescriptorEnd;
  block[headerLength] = kEndOfFile;
  block[0] = hasMemo ? kVersionWithMemo : kVersionPlain;
  PutTodayDate(block);
  StoreU32(block + kCountOffset, 0);
  StoreU16(block + kHeaderLengthOffset, static_cast<uint16_t>(headerLength));
  // The cast drops high bits of an oversized sum; the full value is answered so that the caller
  // can reject it before writing the block.
  StoreU16(block + kRecordLengthOffset, static_cast<uint16_t>(recordLength));
  return recordLength;
}

int16_t CountDescriptors(const uint8_t* headerBytes, int32_t headerLength) noexcept {
  // Requiring the 0x0D inside the header keeps every descriptor before it inside the header
  // too, so no descriptor is read from beyond the bytes that were read.
  for (int32_t offset = kDescriptorSize; offset < headerLength; offset += kDescriptorSize) {
    if (headerBytes[offset] == kDescriptorEnd) {
      // The fixed part before the descriptors is also 32 bytes, hence the minus 1: 0x0D at offset
      // 96 means two fields.
      return static_cast<int16_t>(offset / kDescriptorSize - 1);
    }
  }
  return -1;
}

int32_t ReadDescriptors(const uint8_t* headerBytes, int16_t count,
                        FieldDescriptor* fields) noexcept {
  // Offsets count from the deletion flag at 0: lengths 10 and 5 give offsets 1 and 11 and the
  // answer 16.
  int32_t position = 1;
  for (int16_t i = 0; i < count; ++i) {
    const uint8_t* descriptor = headerBytes + kDescriptorSize * (i + 1);
    FieldDescriptor& field = fields[i];
    std::memcpy(field.name, descriptor, 10);
    field.name[10] = 0;
    field.type = static_cast<char>(descriptor[11]);
    field.length = descriptor[16];
    field.decimals = descriptor[17];
    field.offset = static_cast<int16_t>(position);
    // A field of no bytes has no value to read or write; no dBASE program writes one.
    if (field.length == 0) return kNotATable;
    position += field.length;
    // Checking after each field keeps the next offset within 16 bits.
    if (position > kMaxRecordLength) return kRecordTooLong;
  }
  return position;
}

}  // namespace tarnwick
