// What the program reads of table, memo and index files by itself, without the engine: the
// headers that `tarnwick info` shows and `tarnwick check` compares with the file, and the key
// expression of an index for the window's .indexes. Records are never read or written here;
// that is the engine's work. Layouts are in docs/tables.md, docs/memos.md and docs/indexes.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::tool {

// The text with its ASCII letters in upper case, as field and file names compare.
std::string Upper(std::string text);

// The file a table, memo or index name means, by the engine's rule: the name as given (with
// `extension`, e.g. ".DBF", added when it has none), else with its file name upper-cased, else
// the one file of its folder whose name matches ignoring case. Empty when there is none.
std::string FindDataFile(const std::string& name, const std::string& extension);

struct FieldDescriptor {
  std::string name;  // up to its first NUL
  char type = 0;
  int length = 0;
  int decimals = 0;
  int offset = 0;  // in the record, after the deletion flag at 0
  int flags = 0;   // Visual FoxPro: 0x01 system field, 0x02 may be null, 0x04 binary
};

struct TableHeader {
  int version = 0;
  int year = 0, month = 0, day = 0;  // year as stored (since 1900)
  int64_t recordCount = 0;
  int headerLength = 0;
  int recordLength = 0;
  std::vector<FieldDescriptor> fields;
  int codePage = 0;               // the language driver byte (code_pages.h)
  int appendMark = 0;             // byte 14: 1 while a batch append has not written its count
  uint8_t countAndMark[24] = {};  // bytes 4..27: the count and the engine's append mark
  bool terminated = false;        // a 0x0D after the descriptors, within the header
  int descriptorEnd = 0;          // the offset of that 0x0D
  int64_t fileSize = 0;
};

// Reads the header of a table file; nullopt with the reason in *error when the file cannot be
// read or is too short to hold a header at all (the checks of its values are the caller's).
// A character field's length takes its high byte from the decimals byte, as Clipper and FoxPro
// store character fields longer than 255.
std::optional<TableHeader> ReadTableHeader(const std::string& path, std::string* error);
// Writes `count` as the header's record count (bytes 4 to 7), flushed. False with *error.
bool WriteRecordCount(const std::string& path, int64_t count, std::string* error);

// Why the header read is not that of a table the tools can read (a version byte no variant has,
// lengths no table has, no end to the descriptors); empty when it is one.
std::string NotATableReason(const TableHeader& header);

struct MemoHeader {
  int64_t nextFreeBlock = 0;
  int64_t fileSize = 0;
};
std::optional<MemoHeader> ReadMemoHeader(const std::string& path, std::string* error);

// The memo file of a table file: its file name with `extension` (.DBT, or .FPT for FoxPro) for
// its extension, found by the rule above; empty when there is none.
std::string MemoFileOf(const std::string& tablePath, const std::string& extension = ".DBT");

// The key expression held in an index file's header; nullopt when it cannot be read.
std::optional<std::string> ReadIndexExpression(const std::string& path);

}  // namespace tarnwick::tool
