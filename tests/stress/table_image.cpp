/*
 * Builds a small dBASE table image in memory and writes it out, and parses such a file back into
 * plain records. Both directions work from the same field list and one of two shapes, so the
 * writer's offsets and the reader's checks stay in step. Reading takes the whole table file at
 * once, settles the shape from the first byte, checks the header against it and then cuts records
 * at fixed offsets. Memo text is fetched separately, on demand, from the memo field kept in each
 * record.
 */
#include "table_image.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "record_values.h"
#include "text_files.h"

namespace tarnwick::stress {

namespace {

// One column of a record. The shapes take a prefix of the list below, so the order is the byte
// order on disk and the memo field has to stay last.
struct FieldLayout {
  const char* name;
  char type;
  int length;
  int decimals;
};

// The stress schema as laid out in a record, after the flag byte.
constexpr FieldLayout kFields[] = {
    {"ID", 'C', 12, 0}, {"PAYLOAD", 'C', 40, 0}, {"AMOUNT", 'N', 10, 2}, {"NOTE", 'M', 10, 0}};
constexpr int kMemoBlock = 512;

// The two shapes of a stress table: with the memo field NOTE (version 0x83, a memo file beside
// it) or without (version 0x03, the first three fields only).
struct Shape {
  // With the memo field the header is 32 * 5 + 1 = 161 bytes and a record 73; without it they are
  // 129 and 63.
  uint8_t version;
  int fieldCount;
  int headerLength;
  int recordLength;
};
constexpr Shape kWithMemo{0x83, 4, 32 * 5 + 1, 1 + 12 + 40 + 10 + 10};
constexpr Shape kWithoutMemo{0x03, 3, 32 * 4 + 1, 1 + 12 + 40 + 10};

// Little-endian. Each byte passes through uint8_t first, because a signed char of 0x80 or more
// would otherwise spread its sign bit over the higher bytes. The caller ensures that at + 3 is in
// range.
uint32_t LoadU32(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

uint16_t LoadU16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                     << 8);
}

void StoreU32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

void StoreU16(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// Zero bytes are stripped as well as blanks, so a field that was never filled in comes out empty,
// like a blank one.
std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
    text.pop_back();
  return text;
}

std::string TrimLeft(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

// Blank-padded (character, memo) or right-aligned (numeric) field bytes.
std::string FieldBytes(const std::string& value, const FieldLayout& field) {
  // Cutting to the field length first keeps the subtraction below from wrapping around. A numeric
  // value of 5 characters gets 5 blanks in front in the 10-byte field.
  std::string bytes = value.substr(0, static_cast<size_t>(field.length));
  if (field.type == 'N')
    return std::string(static_cast<size_t>(field.length) - bytes.size(), ' ') + bytes;
  bytes.resize(static_cast<size_t>(field.length), ' ');
  return bytes;
}

}  // namespace

// More than one trailing byte fails even when the last of them is 0x1A, since that is a partial
// record.
bool TableImage::Consistent() const {
  return problem.empty() && headerCount == wholeRecords &&
         (trailingBytes == 0 || (trailingBytes == 1 && endsWithEof));
}

TableImage ReadTableImage(const std::string& dir) {
  TableImage image;
  std::string bytes;
  if (!ReadWholeFile(dir + "/" + kTableName + ".DBF", &bytes)) {
    image.problem = "table file missing";
    return image;
  }
  // The smaller header is the least that makes the fixed offsets read below valid; the larger one
  // is checked once the shape is known.
  if (bytes.size() < static_cast<size_t>(kWithoutMemo.headerLength)) {
    image.problem = "table file shorter than its header";
    return image;
  }
  // The harness made the header in one of its two shapes: anything else in it is damage.
  const Shape& shape =
      static_cast<uint8_t>(bytes[0]) == kWithMemo.version ? kWithMemo : kWithoutMemo;
  // Any first byte other than 0x83 selected the shape without a memo, so the version is compared
  // again here to reject bytes that are neither.
  if (bytes.size() < static_cast<size_t>(shape.headerLength) ||
      LoadU16(bytes, 8) != shape.headerLength || LoadU16(bytes, 10) != shape.recordLength ||
      static_cast<uint8_t>(bytes[0]) != shape.version) {
    image.problem = "table header changed";
    return image;
  }
  // The count is only reported, not used to bound the loop: records are taken from the file size,
  // so ones the header does not count are seen too.
  image.headerCount = static_cast<int32_t>(LoadU32(bytes, 4));
  const int64_t body = static_cast<int64_t>(bytes.size()) - shape.headerLength;
  // For example, a memo-shaped file of 308 bytes has a body of 147, which is 2 whole records of 73
  // and 1 trailing byte.
  image.wholeRecords = static_cast<int32_t>(body / shape.recordLength);
  image.trailingBytes = body % shape.recordLength;
  image.endsWithEof = image.trailingBytes > 0 && static_cast<uint8_t>(bytes.back()) == 0x1A;
  image.records.reserve(static_cast<size_t>(image.wholeRecords));
  for (int32_t n = 0; n < image.wholeRecords; ++n) {
    // Record n = 1 of the memo shape starts at 161 + 73 = 234. The flag byte comes first, and the
    // fields follow without gaps.
    size_t at =
        static_cast<size_t>(shape.headerLength) + static_cast<size_t>(n) * shape.recordLength;
    ImageRecord record;
    record.flag = bytes[at++];
    std::string values[kWithMemo.fieldCount];
    for (int f = 0; f < shape.fieldCount; ++f) {
      values[f] = bytes.substr(at, static_cast<size_t>(kFields[f].length));
      at += static_cast<size_t>(kFields[f].length);
    }
    record.id = TrimRight(values[0]);
    record.payload = TrimRight(values[1]);
    record.amount = TrimLeft(TrimRight(values[2]));
    // Kept untrimmed so that a bad field can be quoted as stored. Without the memo field it stays
    // empty, which ReadMemoText takes as no memo.
    if (shape.fieldCount > 3) record.memoField = values[3];
    image.records.push_back(std::move(record));
  }
  return image;
}

bool ReadMemoText(const std::string& dir, const std::string& memoField, std::string* text,
                  std::string* problem) {
  text->clear();
  const std::string digits = TrimLeft(TrimRight(memoField));
  if (digits.empty()) return true;
  char* end = nullptr;
  // The whole field must be a number: text left over after the digits, as in "12x", is refused
  // rather than read as block 12.
  const long block = std::strtol(digits.c_str(), &end, 10);
  if (*end != '\0' || block < 0) {
    *problem = "memo field '" + memoField + "' is no block number";
    return false;
  }
  // Block 0 is the memo file's own header, so it cannot hold a memo and counts as none.
  if (block == 0) return true;
  // Only the memo's own bytes are read: a table of many records must not read the whole memo
  // file once per record.
  std::ifstream memo(dir + "/" + kTableName + ".DBT", std::ios::binary);
  if (!memo) {
    *problem = "memo file missing";
    return false;
  }
  memo.seekg(0, std::ios::end);
  const auto size = static_cast<size_t>(memo.tellg());
  // Block 3 starts at byte 1536. A start at or past the file size is refused before any read.
  const size_t start = static_cast<size_t>(block) * kMemoBlock;
  if (start >= size) {
    *problem = "memo block " + std::to_string(block) + " past the end of the memo file";
    return false;
  }
  memo.seekg(static_cast<std::streamoff>(start));
  char piece[4096];
  // A memo may span several pieces. The last read usually comes up short and ends the loop, but
  // its gcount bytes are still searched first.
  while (memo) {
    memo.read(piece, sizeof piece);
    const auto got = static_cast<size_t>(memo.gcount());
    const void* mark = std::memchr(piece, 0x1A, got);
    if (mark != nullptr) {
      text->append(piece, static_cast<size_t>(static_cast<const char*>(mark) - piece));
      return true;
    }
    text->append(piece, got);
  }
  // The pieces gathered so far are dropped, so a failure never hands back part of a memo.
  text->clear();
  *problem = "memo at block " + std::to_string(block) + " has no end mark";
  return false;
}

bool WriteTemplateTable(const std::string& dir, const std::vector<TemplateRecord>& records,
                        bool memo) {
  const Shape& shape = memo ? kWithMemo : kWithoutMemo;
  // Starting from zeros leaves the name padding and the unused header bytes zero without setting
  // them one by one.
  std::string table(shape.headerLength, '\0');
  table[0] = static_cast<char>(shape.version);
  table[1] = static_cast<char>(124);  // 2024-01-01
  table[2] = 1;
  table[3] = 1;
  StoreU32(table, 4, static_cast<uint32_t>(records.size()));
  StoreU16(table, 8, static_cast<uint16_t>(shape.headerLength));
  StoreU16(table, 10, static_cast<uint16_t>(shape.recordLength));
  for (int f = 0; f < shape.fieldCount; ++f) {
    // Descriptor 0 is the file header itself, so field f sits at 32 * (f + 1): ID at 32, AMOUNT at
    // 96.
    const size_t at = 32 * static_cast<size_t>(f + 1);
    std::memcpy(&table[at], kFields[f].name, std::strlen(kFields[f].name));
    table[at + 11] = kFields[f].type;
    table[at + 16] = static_cast<char>(kFields[f].length);
    table[at + 17] = static_cast<char>(kFields[f].decimals);
  }
  table[shape.headerLength - 1] = 0x0D;
  table.reserve(table.size() + records.size() * shape.recordLength + 1);
  for (const TemplateRecord& record : records) {
    table.push_back(record.flag);
    table += FieldBytes(record.id, kFields[0]);
    // Payload and amount are derived from the ID by the same functions the model check uses, so a
    // fresh table passes that check.
    table += FieldBytes(PayloadFor(record.id), kFields[1]);
    table += FieldBytes(AmountFor(record.id), kFields[2]);
    if (memo) table += FieldBytes("", kFields[3]);
  }
  table.push_back('\x1A');
  if (!memo) return WriteWholeFile(dir + "/" + kTableName + ".DBF", table);

  // A memo file with no memos is just its header block, with block 1 as the next free one.
  std::string memoFile(kMemoBlock, '\0');
  StoreU32(memoFile, 0, 1);
  return WriteWholeFile(dir + "/" + kTableName + ".DBF", table) &&
         WriteWholeFile(dir + "/" + kTableName + ".DBT", memoFile);
}

}  // namespace tarnwick::stress
