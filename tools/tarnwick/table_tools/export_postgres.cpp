// The PostgreSQL writer of tarnwick export: a script for `psql -f` that makes the table, loads
// its rows with COPY ... FROM stdin in the text format (the data follows in the script itself)
// and makes the indexes, all in one transaction that stops at the first error. The script is
// written beside its name and renamed to it once complete, so a failed export leaves no script.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "table_tools/export_table.h"

namespace tarnwick::tool {

namespace {

// Exact types: NUMERIC keeps every stored decimal; whole numbers as the smallest integer type
// that holds every value of the field's width.
std::string PostgresType(const ExportColumn& column) {
  switch (column.type) {
    case 'N':
      if (column.decimals > 0) {
        return "NUMERIC(" + std::to_string(column.length) + "," + std::to_string(column.decimals) +
               ")";
      }
      if (column.length <= 9) return "INTEGER";
      if (column.length <= 18) return "BIGINT";
      return "NUMERIC(" + std::to_string(column.length) + ")";
    case 'F':
      return "DOUBLE PRECISION";
    case 'D':
      return "DATE";
    case 'L':
      return "BOOLEAN";
    case 'M':
      return "TEXT";
    default:
      return "VARCHAR(" + std::to_string(column.length > 0 ? column.length : 1) + ")";
  }
}

// A value in COPY's text format: \N for NULL; backslash, tab, line feed and carriage return
// escaped. False for a NUL byte, which no PostgreSQL text can hold.
bool AppendCopyValue(const ExportValue& value, std::string* line) {
  if (value.kind == ExportKind::kNull) {
    line->append("\\N");
    return true;
  }
  if (value.kind == ExportKind::kBoolean) {
    line->append(value.text == "1" ? "t" : "f");
    return true;
  }
  for (char c : value.text) {
    switch (c) {
      case '\0':
        return false;
      case '\\':
        line->append("\\\\");
        break;
      case '\t':
        line->append("\\t");
        break;
      case '\n':
        line->append("\\n");
        break;
      case '\r':
        line->append("\\r");
        break;
      default:
        line->push_back(c);
    }
  }
  return true;
}

class PostgresWriter : public ExportWriter {
 public:
  explicit PostgresWriter(const std::string& path) : path_(path), partPath_(path + ".part") {}
  ~PostgresWriter() override { Abandon(); }

  bool Open(std::string* error) {
    file_ = std::fopen(partPath_.c_str(), "wb");
    return file_ != nullptr || Fail(partPath_, error);
  }

  bool Begin(const std::string& table, const std::vector<ExportColumn>& columns,
             std::string* error) override {
    table_ = table;
    std::string names;
    std::string definitions;
    for (size_t i = 0; i < columns.size(); ++i) {
      names += (i ? ", " : "") + QuoteIdentifier(columns[i].name);
      definitions += std::string(i ? ",\n" : "") + "  " + QuoteIdentifier(columns[i].name) + " " +
                     PostgresType(columns[i]);
    }
    return Write(
        "-- Made by tarnwick export; load it with: psql -f FILE\n"
        "\\set ON_ERROR_STOP on\n"
        "SET client_encoding = 'UTF8';\n"
        "SET standard_conforming_strings = on;\n"
        "BEGIN;\n"
        "CREATE TABLE " +
            QuoteIdentifier(table) + " (\n" + definitions + "\n);\n" + "COPY " +
            QuoteIdentifier(table) + " (" + names + ") FROM stdin;\n",
        error);
  }

  bool Row(const std::vector<ExportValue>& values, std::string* error) override {
    line_.clear();
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) line_.push_back('\t');
      if (!AppendCopyValue(values[i], &line_)) {
        *error = "a NUL byte, which PostgreSQL texts cannot hold";
        return false;
      }
    }
    line_.push_back('\n');
    return Write(line_, error);
  }

  bool Finish(const std::vector<ExportIndex>& indexes, std::string* error) override {
    std::string tail = "\\.\n";
    for (const ExportIndex& index : indexes) {
      tail += std::string(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
              QuoteIdentifier(index.name) + " ON " + QuoteIdentifier(table_) + " (";
      for (size_t i = 0; i < index.columns.size(); ++i)
        tail += (i ? ", " : "") + QuoteIdentifier(index.columns[i]);
      tail += ");\n";
    }
    tail += "COMMIT;\n";
    if (!Write(tail, error)) return false;
    bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) {
      Fail(partPath_, error);
      std::remove(partPath_.c_str());
      return false;
    }
    std::error_code renameError;
    std::filesystem::rename(partPath_, path_, renameError);
    if (renameError) {
      std::remove(partPath_.c_str());
      *error = path_ + ": " + renameError.message();
      return false;
    }
    return true;
  }

  void Abandon() override {
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(partPath_.c_str());
  }

 private:
  bool Write(const std::string& text, std::string* error) {
    return std::fwrite(text.data(), 1, text.size(), file_) == text.size() || Fail(partPath_, error);
  }

  static bool Fail(const std::string& path, std::string* error) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }

  std::string path_;
  std::string partPath_;
  std::string table_;
  std::string line_;
  std::FILE* file_ = nullptr;
};

}  // namespace

std::unique_ptr<ExportWriter> MakePostgresWriter(const std::string& path, std::string* error) {
  auto writer = std::make_unique<PostgresWriter>(path);
  if (!writer->Open(error)) return nullptr;
  return writer;
}

}  // namespace tarnwick::tool
