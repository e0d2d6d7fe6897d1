// The stress table's files read and written byte by byte, without the engine: the harness makes
// its starting tables itself and judges what the engine left by reading the files directly, so
// the engine is never checked against itself alone.
//
// The table is STRESS.DBF (dBASE III with a memo: version 0x83, 32-byte header, one 32-byte
// descriptor per field, 0x0D, then fixed-length records and 0x1A) and its memo file STRESS.DBT
// (512-byte blocks; the first four bytes of block 0 hold the next free block). A table made
// without the memo field (version 0x03, no NOTE, no memo file) is read the same way, its records'
// memo fields blank.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::stress {

inline constexpr char kTableName[] = "STRESS";  // files STRESS.DBF and STRESS.DBT
inline constexpr char kIdIndexName[] = "ID";    // ID.NDX, key ID

struct ImageRecord {
  char flag = ' ';  // ' ' live, '*' deleted, anything else as found
  std::string id;
  std::string payload;
  std::string amount;
  std::string memoField;  // the 10 bytes of NOTE as stored
};

// What a table file holds, as far as the harness needs it.
struct TableImage {
  std::string problem;  // non-empty: the file could not be read as a stress table
  int32_t headerCount = 0;
  int32_t wholeRecords = 0;   // (size - header length) / record length, as the engine counts
  int64_t trailingBytes = 0;  // bytes after the whole records (0, or 1 for the 0x1A)
  bool endsWithEof = false;
  std::vector<ImageRecord> records;

  // The header count agrees with the file's whole records, and at most the end-of-file byte
  // follows them.
  bool Consistent() const;
};

TableImage ReadTableImage(const std::string& dir);

// The memo text a record's field names, read from the memo file by the format alone:
// "" for a blank field, the text up to its 0x1A otherwise. False when the field or the file
// cannot be followed (the reason in *problem).
bool ReadMemoText(const std::string& dir, const std::string& memoField, std::string* text,
                  std::string* problem);

struct TemplateRecord {
  char flag = ' ';
  std::string id;
};

// Writes STRESS.DBF holding `records` (values from record_values.h, blank memo fields) and an
// empty STRESS.DBT into `dir`; without `memo`, the table has no NOTE field and no memo file.
// False when a file cannot be written.
bool WriteTemplateTable(const std::string& dir, const std::vector<TemplateRecord>& records,
                        bool memo = true);

}  // namespace tarnwick::stress
