/*
 * Opens table, memo and index files directly and decodes values at fixed offsets near their start;
 * the one function that writes patches the record count in place. The readers share ReadStart, and
 * each file is closed again before its function returns, so no state lives between calls.
 * ReadTableHeader stores whatever the bytes say without judging it, so NotATableReason has to be
 * asked before the lengths it returns are relied on.
 */
#include "table_tools/table_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "table_tools/table_variant.h"

namespace tarnwick::tool {

namespace {

namespace fs = std::filesystem;

// The error_code overload keeps a missing or unreadable path from throwing; either simply counts
// as no file.
bool IsFile(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

// Assembled byte by byte, so the machine's own byte order does not matter: 10 27 00 00 gives
// 0x2710, which is 10000. The top byte is widened to unsigned first because shifting a promoted
// int by 24 could reach the sign bit.
uint32_t Little32(const unsigned char* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
int Little16(const unsigned char* bytes) {
  return bytes[0] | bytes[1] << 8;
}

// Up to `count` bytes from the start of the file, and its size.
bool ReadStart(const std::string& path, size_t count, std::string* bytes, int64_t* size,
               std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  bytes->resize(count);
  // Trims the buffer to what was really read. A file shorter than count is no error here, so
  // callers test for the size they need.
  bytes->resize(std::fread(bytes->data(), 1, count, file));
  bool ok = std::ferror(file) == 0 && std::fseek(file, 0, SEEK_END) == 0;
  long end = ok ? std::ftell(file) : -1;
  std::fclose(file);
  if (!ok || end < 0) {
    *error = "cannot read " + path;
    return false;
  }
  *size = end;
  return true;
}

}  // namespace

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool WriteRecordCount(const std::string& path, int64_t count, std::string* error) {
  // Mode r+b updates the file in place; a w mode would empty it first.
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // Stored low byte first: 1000 is 0x3E8 and becomes E8 03 00 00.
  const auto value = static_cast<uint32_t>(count);
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  bool ok = std::fseek(file, 4, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, file) == 4 &&
            std::fflush(file) == 0;
  // fclose stands before ok so that the file is closed even after a failed write.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

std::string FindDataFile(const std::string& name, const std::string& extension) {
  fs::path given(name);
  if (!given.has_extension()) given += extension;
  if (IsFile(given)) return given.string();
  // Only the file name is upper-cased, the folder keeps its spelling: data/people is tried as
  // data/people.DBF, then as data/PEOPLE.DBF.
  fs::path upper = given.parent_path() / Upper(given.filename().string());
  if (IsFile(upper)) return upper.string();
  fs::path folder = given.parent_path().empty() ? fs::path(".") : given.parent_path();
  std::string wanted = Upper(given.filename().string());
  std::string found;
  int matches = 0;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
    if (Upper(entry.path().filename().string()) == wanted && IsFile(entry.path())) {
      found = (given.parent_path() / entry.path().filename()).string();
      ++matches;
    }
  }
  // Two files whose names differ only in case, such as People.dbf and pEOPLE.dbf, leave the choice
  // open, so neither is returned.
  return matches == 1 ? found : std::string();
}

std::optional<TableHeader> ReadTableHeader(const std::string& path, std::string* error) {
  std::string bytes;
  TableHeader header;
  // The descriptors fit in a header of at most 32,767 bytes.
  if (!ReadStart(path, 32768, &bytes, &header.fileSize, error)) return std::nullopt;
  if (bytes.size() < 32) {
    *error = path + ": not a table file: its " + std::to_string(bytes.size()) +
             " bytes are too few for a table header";
    return std::nullopt;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  header.version = data[0];
  header.year = data[1];
  header.month = data[2];
  header.day = data[3];
  header.recordCount = Little32(data + 4);
  header.headerLength = Little16(data + 8);
  header.recordLength = Little16(data + 10);
  header.codePage = data[29];
  header.appendMark = data[14];
  std::memcpy(header.countAndMark, data + 4, sizeof header.countAndMark);
  int offset = 1;
  // Descriptors take 32 bytes each after the 32 fixed ones. Two fields lie at 32 and 64 with the
  // 0x0D at 96, so headerLength must be at least 97 for terminated to be set.
  for (size_t at = 32; at < bytes.size(); at += 32) {
    if (data[at] == 0x0D) {
      header.terminated = at < static_cast<size_t>(header.headerLength);
      header.descriptorEnd = static_cast<int>(at);
      break;
    }
    // A descriptor cut short by the end of the bytes is not decoded, which keeps the reads below
    // inside the buffer; terminated then stays false.
    if (at + 32 > bytes.size()) break;
    FieldDescriptor field;
    field.name.assign(reinterpret_cast<const char*>(data + at), strnlen(bytes.data() + at, 11));
    field.type = static_cast<char>(data[at + 11]);
    field.length = data[at + 16];
    field.decimals = data[at + 17];
    // For C the decimals byte is the high half of the length: 44 with a 1 there means 44 + 256 =
    // 300.
    if (field.type == 'C') {
      field.length |= field.decimals << 8;
      field.decimals = 0;
    }
    field.flags = data[at + 18];
    field.offset = offset;
    offset += field.length;
    header.fields.push_back(field);
  }
  return header;
}

std::string NotATableReason(const TableHeader& header) {
  char version[8];
  std::snprintf(version, sizeof version, "0x%02X", header.version);
  if (VariantOf(header.version) == nullptr) {
    return std::string("its first byte, ") + version + ", is the version of no dBASE table";
  }
  // 33 is the least a header can take: the 32 fixed bytes and the 0x0D.
  if (header.headerLength < 33 || header.headerLength > header.fileSize) {
    return "its header length " + std::to_string(header.headerLength) + " is not that of a " +
           "table of " + std::to_string(header.fileSize) + " bytes";
  }
  if (!header.terminated) return "its field descriptors have no 0x0D end within the header";
  if (header.recordLength < 1) return "its record length is 0";
  return std::string();
}

std::optional<MemoHeader> ReadMemoHeader(const std::string& path, std::string* error) {
  std::string bytes;
  MemoHeader header;
  if (!ReadStart(path, 4, &bytes, &header.fileSize, error)) return std::nullopt;
  if (bytes.size() < 4) {
    *error = path + ": too short for a memo file header";
    return std::nullopt;
  }
  header.nextFreeBlock = Little32(reinterpret_cast<const unsigned char*>(bytes.data()));
  return header;
}

std::string MemoFileOf(const std::string& tablePath, const std::string& extension) {
  fs::path memo(tablePath);
  memo.replace_extension(extension);
  return FindDataFile(memo.string(), extension);
}

std::optional<std::string> ReadIndexExpression(const std::string& path) {
  std::string bytes;
  int64_t size = 0;
  std::string error;
  // The expression takes up to 256 bytes from offset 24, hence 280. It ends at its first NUL, or
  // after all 256 when there is none.
  if (!ReadStart(path, 280, &bytes, &size, &error) || bytes.size() < 280) return std::nullopt;
  return std::string(bytes.data() + 24, strnlen(bytes.data() + 24, 256));
}

}  // namespace tarnwick::tool
