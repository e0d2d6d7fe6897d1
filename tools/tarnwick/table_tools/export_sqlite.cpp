// The SQLite writer of tarnwick export: one transaction holds the new table, its rows and its
// indexes, so a failure leaves the database as it was (and a database file the export created
// is removed). Values go in through bound parameters; names are quoted identifiers.
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "table_tools/export_table.h"

namespace tarnwick::tool {

namespace {

// SQLite's column types: numbers with decimals as REAL (SQLite has no exact decimals), dates
// as their ISO text, logicals as 0 and 1.
const char* SqliteType(const ExportColumn& column) {
  switch (column.type) {
    case 'N':
      return column.decimals == 0 ? "INTEGER" : "REAL";
    case 'F':
      return "REAL";
    case 'L':
      return "INTEGER";
    default:
      return "TEXT";
  }
}

// Calls come in the order Open, Begin, Row for each record, Finish; Abandon ends a run that failed
// on the way. Open starts the transaction, Begin makes the table and prepares the one INSERT that
// the Row calls share, and Finish adds the indexes and commits. A failing step puts SQLite's
// message in *error and returns false, leaving the rollback to Abandon.
class SqliteWriter : public ExportWriter {
 public:
  SqliteWriter(const std::string& path, bool created) : path_(path), created_(created) {}
  ~SqliteWriter() override { Close(); }

  bool Open(std::string* error) {
    int rc =
        sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Even a failed open normally leaves a handle in db_, from which Fail reads the message; db_
    // stays null when SQLite could not allocate one. Close must release that handle too.
    if (rc != SQLITE_OK) return Fail(error);
    return Execute("BEGIN", error);
  }

  bool Begin(const std::string& table, const std::vector<ExportColumn>& columns,
             std::string* error) override {
    table_ = table;
    std::string create = "CREATE TABLE " + QuoteIdentifier(table) + " (";
    std::string insert = "INSERT INTO " + QuoteIdentifier(table) + " VALUES (";
    for (size_t i = 0; i < columns.size(); ++i) {
      create += (i ? ", " : "") + QuoteIdentifier(columns[i].name) + " " + SqliteType(columns[i]);
      // One placeholder per column: three columns give VALUES (?, ?, ?). Row therefore has to
      // receive its values in the column order given here.
      insert += i ? ", ?" : "?";
    }
    if (!Execute(create + ")", error)) return false;
    if (sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &insert_, nullptr) != SQLITE_OK) {
      return Fail(error);
    }
    return true;
  }

  bool Row(const std::vector<ExportValue>& values, std::string* error) override {
    for (size_t i = 0; i < values.size(); ++i) {
      const ExportValue& value = values[i];
      // SQLite numbers its parameters from 1, so values[0] binds to parameter 1.
      int at = static_cast<int>(i + 1);
      int rc = SQLITE_OK;
      switch (value.kind) {
        case ExportKind::kNull:
          rc = sqlite3_bind_null(insert_, at);
          break;
        case ExportKind::kInteger:
        case ExportKind::kBoolean: {
          char* end = nullptr;
          // strtoll sets errno on overflow but does not clear it on success, so a value left by an
          // earlier call would send a good number down the text path.
          errno = 0;
          long long number = std::strtoll(value.text.c_str(), &end, 10);
          // Digits beyond 64 bits go in as text, which the column's INTEGER affinity keeps
          // as the nearest REAL.
          rc = errno == 0 && *end == 0
                   ? sqlite3_bind_int64(insert_, at, number)
                   : sqlite3_bind_text(insert_, at, value.text.c_str(),
                                       static_cast<int>(value.text.size()), SQLITE_TRANSIENT);
          break;
        }
        case ExportKind::kReal:
          rc = sqlite3_bind_double(insert_, at, std::strtod(value.text.c_str(), nullptr));
          break;
        case ExportKind::kDate:
        case ExportKind::kText:
          rc = sqlite3_bind_text(insert_, at, value.text.data(),
                                 static_cast<int>(value.text.size()), SQLITE_TRANSIENT);
          break;
      }
      if (rc != SQLITE_OK) return Fail(error);
    }
    bool done = sqlite3_step(insert_) == SQLITE_DONE;
    // The reset makes the statement ready for the next record's values. After a failed step it
    // returns that step's error again, so Fail still finds the message.
    sqlite3_reset(insert_);
    return done || Fail(error);
  }

  bool Finish(const std::vector<ExportIndex>& indexes, std::string* error) override {
    for (const ExportIndex& index : indexes) {
      std::string create = std::string(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                           QuoteIdentifier(index.name) + " ON " + QuoteIdentifier(table_) + " (";
      for (size_t i = 0; i < index.columns.size(); ++i)
        create += (i ? ", " : "") + QuoteIdentifier(index.columns[i]);
      if (!Execute(create + ")", error)) return false;
    }
    if (!Execute("COMMIT", error)) return false;
    // Closing before the flag is set releases the file; from then on Abandon returns at once and
    // cannot remove the finished database.
    Close();
    committed_ = true;
    return true;
  }

  void Abandon() override {
    if (committed_) return;
    if (db_ != nullptr) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // The database is closed before its file is removed, since some platforms refuse to delete an
    // open file.
    Close();
    if (created_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
      std::filesystem::remove(path_ + "-journal", ignored);
    }
  }

 private:
  bool Execute(const std::string& sql, std::string* error) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || Fail(error);
  }

  // The result is false on every path, so callers can write "return Fail(error)" or "ok ||
  // Fail(error)". It must run before Close, which drops the handle that holds the message.
  bool Fail(std::string* error) {
    *error = path_ + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
    return false;
  }

  void Close() {
    // The statement goes first: sqlite3_close refuses a connection that still has an unfinalized
    // statement. The pointers are set to null so that the destructor can call this again after
    // Finish or Abandon.
    if (insert_ != nullptr) sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
  }

  std::string path_;
  bool created_;
  bool committed_ = false;
  std::string table_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

}  // namespace

std::unique_ptr<ExportWriter> MakeSqliteWriter(const std::string& path, std::string* error) {
  std::error_code ignored;
  // This has to be asked before Open, which creates a file that is not there; afterwards the
  // answer would no longer tell a new database from an old one.
  bool created = !std::filesystem::exists(path, ignored);
  auto writer = std::make_unique<SqliteWriter>(path, created);
  if (!writer->Open(error)) {
    writer->Abandon();
    return nullptr;
  }
  return writer;
}

}  // namespace tarnwick::tool
