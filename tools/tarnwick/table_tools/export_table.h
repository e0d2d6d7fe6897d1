// tarnwick export: a table's records, typed, for another database. The table is read through
// the engine (its batch read, record order, deleted records left out); each value is turned
// into a typed value once, here, and the writers (SQLite, a PostgreSQL script) only say how
// their database takes it. An index of the table becomes an index of the new table when its key
// is a field or a + of fields.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tarnwick::tool {

struct ExportColumn {
  std::string name;  // lower-cased, UTF-8: unquoted queries find it in both databases
  char type = 'C';
  int length = 0;
  int decimals = 0;
};

enum class ExportKind { kNull, kInteger, kReal, kBoolean, kDate, kText };

// A value as the new database takes it. text: the digits of a number (as stored, so that a
// NUMERIC keeps every decimal), "YYYY-MM-DD" for a date, "1" or "0" for a logical, the
// UTF-8 text of a character or memo field.
struct ExportValue {
  ExportKind kind = ExportKind::kNull;
  std::string text;
};

struct ExportIndex {
  std::string name;                  // the new table's name, "_", the index file's name
  std::vector<std::string> columns;  // in key order
  bool unique = false;
};

class ExportWriter {
 public:
  virtual ~ExportWriter() = default;
  // Each false with the reason in *error ends the export; Abandon then removes what was made.
  virtual bool Begin(const std::string& table, const std::vector<ExportColumn>& columns,
                     std::string* error) = 0;
  virtual bool Row(const std::vector<ExportValue>& values, std::string* error) = 0;
  virtual bool Finish(const std::vector<ExportIndex>& indexes, std::string* error) = 0;
  virtual void Abandon() = 0;
};

// The writers; null with the reason in *error when the output cannot be made.
std::unique_ptr<ExportWriter> MakeSqliteWriter(const std::string& path, std::string* error);
std::unique_ptr<ExportWriter> MakePostgresWriter(const std::string& path, std::string* error);

// `name` as a quoted SQL identifier: in double quotes, each double quote doubled.
std::string QuoteIdentifier(const std::string& name);

// The value of a field of type `column.type` from the batch read's text of it (`raw`, already
// UTF-8 for C and M). False with the reason in *error for a number, date or logical that is
// none.
bool ExportValueOf(const ExportColumn& column, const std::string& raw, ExportValue* value,
                   std::string* error);

// The columns a key expression names when it is one field or fields joined by "+" (blanks
// around them allowed, names in any letter case); empty when it is anything else, or names a
// field the table lacks or a memo.
std::vector<std::string> KeyColumns(const std::string& expression,
                                    const std::vector<ExportColumn>& columns);

}  // namespace tarnwick::tool
