// The tools' own read-only reader of table files of every variant (table_variant.h): the
// header, the records by number straight from the file, each field's value (field_values.h)
// and the memo file. The engine opens only dBASE III tables; `info`, `dump` and `check` read
// through this so that FoxPro, Visual FoxPro and dBASE IV tables, and damaged ones, can be
// shown and checked field by field. Nothing is ever written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "table_tools/field_values.h"
#include "table_tools/memo_file.h"
#include "table_tools/table_files.h"
#include "table_tools/table_variant.h"

namespace tarnwick::tool {

class TableReader {
 public:
  TableReader() = default;
  ~TableReader();
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;

  // Opens the table file at `path` read-only and reads its header; false with the reason in
  // *error, for a file that is not a table the reader knows among them. The memo file is
  // opened too when the table has memo fields; memoError() says why when it cannot be.
  bool Open(const std::string& path, std::string* error);

  const TableHeader& header() const { return header_; }
  const TableVariant& variant() const { return *variant_; }
  bool hasMemoFields() const { return hasMemoFields_; }
  const std::string& memoPath() const { return memoPath_; }
  const std::string& memoError() const { return memoError_; }
  MemoFile& memo() { return memo_; }

  // The whole records the file holds (the engine's count), and the bytes of a partial record
  // after them (a trailing 0x1A is not one).
  int64_t wholeRecords() const { return wholeRecords_; }
  int64_t partialBytes() const { return partialBytes_; }

  // The bytes of record `number` (1-based, up to wholeRecords()); false when they cannot be read.
  bool ReadRecord(int64_t number, std::string* record);

  // What is wrong with a record's deletion flag (neither a blank nor "*"); empty when nothing.
  static std::string DeletionFault(const std::string& record);
  static bool IsDeleted(const std::string& record) { return !record.empty() && record[0] == '*'; }

  // The value of field i in a record read by ReadRecord.
  FieldValue Value(size_t i, const std::string& record);

 private:
  bool IsNull(size_t i, const std::string& record) const;

  std::FILE* file_ = nullptr;
  TableHeader header_;
  const TableVariant* variant_ = nullptr;
  bool hasMemoFields_ = false;
  std::string memoPath_;
  std::string memoError_;
  MemoFile memo_;
  int64_t wholeRecords_ = 0;
  int64_t partialBytes_ = 0;
  // Records bufferFirst_ .. bufferFirst_ + bufferCount_ - 1, read ahead.
  std::string buffer_;
  int64_t bufferFirst_ = 0;
  int64_t bufferCount_ = 0;
  // Visual FoxPro: the bit of each field in the _NullFlags field (-1 for none), and that field.
  std::vector<int> nullBits_;
  int nullFlagsField_ = -1;
};

}  // namespace tarnwick::tool
