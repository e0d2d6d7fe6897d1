#include "table_image.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "record_values.h"

namespace tarnwick::stress {

namespace {

struct FieldLayout {
  const char* name;
  char type;
  int length;
  int decimals;
};

// The stress schema as laid out in a record, after the flag byte.
constexpr FieldLayout kFields[] = {
    {"ID", 'C', 12, 0}, {"PAYLOAD", 'C', 40, 0}, {"AMOUNT", 'N', 10, 2}, {"NOTE", 'M', 10, 0}};
constexpr int kFieldCount = 4;
constexpr int kHeaderLength = 32 * (kFieldCount + 1) + 1;
constexpr int kRecordLength = 1 + 12 + 40 + 10 + 10;
constexpr int kMemoBlock = 512;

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

bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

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
  std::string bytes = value.substr(0, static_cast<size_t>(field.length));
  if (field.type == 'N')
    return std::string(static_cast<size_t>(field.length) - bytes.size(), ' ') + bytes;
  bytes.resize(static_cast<size_t>(field.length), ' ');
  return bytes;
}

}  // namespace

bool TableImage::Consistent() const {
  return problem.empty() && headerCount == wholeRecords &&
         (trailingBytes == 0 || (trailingBytes == 1 && endsWithEof));
}

TableImage ReadTableImage(const std::string& dir) {
  TableImage image;
  std::string bytes;
  if (!ReadFile(dir + "/" + kTableName + ".DBF", &bytes)) {
    image.problem = "table file missing";
    return image;
  }
  if (bytes.size() < static_cast<size_t>(kHeaderLength)) {
    image.problem = "table file shorter than its header";
    return image;
  }
  // The harness made the header: anything else in it is damage.
  if (LoadU16(bytes, 8) != kHeaderLength || LoadU16(bytes, 10) != kRecordLength ||
      static_cast<uint8_t>(bytes[0]) != 0x83) {
    image.problem = "table header changed";
    return image;
  }
  image.headerCount = static_cast<int32_t>(LoadU32(bytes, 4));
  const int64_t body = static_cast<int64_t>(bytes.size()) - kHeaderLength;
  image.wholeRecords = static_cast<int32_t>(body / kRecordLength);
  image.trailingBytes = body % kRecordLength;
  image.endsWithEof = image.trailingBytes > 0 && static_cast<uint8_t>(bytes.back()) == 0x1A;
  image.records.reserve(static_cast<size_t>(image.wholeRecords));
  for (int32_t n = 0; n < image.wholeRecords; ++n) {
    size_t at = static_cast<size_t>(kHeaderLength) + static_cast<size_t>(n) * kRecordLength;
    ImageRecord record;
    record.flag = bytes[at++];
    std::string values[kFieldCount];
    for (int f = 0; f < kFieldCount; ++f) {
      values[f] = bytes.substr(at, static_cast<size_t>(kFields[f].length));
      at += static_cast<size_t>(kFields[f].length);
    }
    record.id = TrimRight(values[0]);
    record.payload = TrimRight(values[1]);
    record.amount = TrimLeft(TrimRight(values[2]));
    record.memoField = values[3];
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
  const long block = std::strtol(digits.c_str(), &end, 10);
  if (*end != '\0' || block < 0) {
    *problem = "memo field '" + memoField + "' is no block number";
    return false;
  }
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
  const size_t start = static_cast<size_t>(block) * kMemoBlock;
  if (start >= size) {
    *problem = "memo block " + std::to_string(block) + " past the end of the memo file";
    return false;
  }
  memo.seekg(static_cast<std::streamoff>(start));
  char piece[4096];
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
  text->clear();
  *problem = "memo at block " + std::to_string(block) + " has no end mark";
  return false;
}

bool WriteTemplateTable(const std::string& dir, const std::vector<TemplateRecord>& records) {
  std::string table(kHeaderLength, '\0');
  table[0] = static_cast<char>(0x83);
  table[1] = static_cast<char>(124);  // 2024-01-01
  table[2] = 1;
  table[3] = 1;
  StoreU32(table, 4, static_cast<uint32_t>(records.size()));
  StoreU16(table, 8, kHeaderLength);
  StoreU16(table, 10, kRecordLength);
  for (int f = 0; f < kFieldCount; ++f) {
    const size_t at = 32 * static_cast<size_t>(f + 1);
    std::memcpy(&table[at], kFields[f].name, std::strlen(kFields[f].name));
    table[at + 11] = kFields[f].type;
    table[at + 16] = static_cast<char>(kFields[f].length);
    table[at + 17] = static_cast<char>(kFields[f].decimals);
  }
  table[kHeaderLength - 1] = 0x0D;
  table.reserve(table.size() + records.size() * kRecordLength + 1);
  for (const TemplateRecord& record : records) {
    table.push_back(record.flag);
    table += FieldBytes(record.id, kFields[0]);
    table += FieldBytes(PayloadFor(record.id), kFields[1]);
    table += FieldBytes(AmountFor(record.id), kFields[2]);
    table += FieldBytes("", kFields[3]);
  }
  table.push_back('\x1A');

  std::string memo(kMemoBlock, '\0');
  StoreU32(memo, 0, 1);
  return WriteFile(dir + "/" + kTableName + ".DBF", table) &&
         WriteFile(dir + "/" + kTableName + ".DBT", memo);
}

}  // namespace tarnwick::stress
