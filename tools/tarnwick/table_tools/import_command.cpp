// tarnwick import: appends the records of a CSV file to a table through the engine's batch
// append (import_batch.h), so the table's locks, its open-time repair and its open indexes
// apply as for any other writer. Values are taken strictly: a line with a value that does not
// fit its field is reported and left out whole. A table that does not exist is made first, from
// --create or else from the header line and the values (column_guess.h); a table the import
// made is removed again when a line is left out, so that the next run starts afresh.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/text_files.h"
#include "table_tools/code_pages.h"
#include "table_tools/column_guess.h"
#include "table_tools/counted.h"
#include "table_tools/csv.h"
#include "table_tools/encoding.h"
#include "table_tools/import_batch.h"
#include "table_tools/progress.h"
#include "table_tools/stale_indexes.h"
#include "table_tools/table_files.h"
#include "table_tools/table_layout.h"
#include "table_tools/table_variant.h"
#include "table_tools/tool_commands.h"
#include "table_tools/tool_engine.h"

namespace tarnwick::tool {

namespace {

constexpr char kDeletedColumn[] = "_DELETED";  // as tarnwick dump --deleted writes it

// --delimiter: one character other than a quote or a line end; "\t" or "tab" for a tab.
bool ParseDelimiter(const ToolArgs& args, char* delimiter, std::string* error) {
  const std::string given = args.Get("--delimiter");
  if (!args.Has("--delimiter")) {
    *delimiter = ',';
  } else if (given == "\\t" || Upper(given) == "TAB") {
    *delimiter = '\t';
  } else if (given.size() == 1 && given != "\"" && given != "\r" && given != "\n") {
    *delimiter = given[0];
  } else {
    *error = "--delimiter: '" + given + "' is not one character (a quote or line end is none)";
    return false;
  }
  return true;
}

// The records of the CSV file, or of standard input for "-".
bool ReadCsv(const std::string& path, char delimiter, std::vector<CsvRecord>* rows,
             std::string* error) {
  std::string text;
  const bool read =
      path == "-" ? script::ReadWholeStream(stdin, &text) : script::ReadWholeFile(path, &text);
  if (!read) {
    *error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  // Spreadsheets often begin a UTF-8 CSV with the byte-order mark; it belongs to no field name.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (!ParseCsv(text, rows, error, delimiter)) {
    *error = path + ":" + *error;
    return false;
  }
  if (rows->empty()) *error = path + ": no header line";
  return !rows->empty();
}

std::vector<FieldInfo> FieldsOf(const TableHeader& header) {
  std::vector<FieldInfo> fields;
  for (const FieldDescriptor& descriptor : header.fields)
    fields.push_back({descriptor.name, descriptor.type, descriptor.length, descriptor.decimals});
  return fields;
}

// The fields of a table made from the CSV alone, and the name each column goes to ("" for the
// deleted mark). A value is measured as it will be written, in the code page it goes to.
std::vector<FieldInfo> GuessFields(const std::vector<CsvRecord>& rows, Converter* converter,
                                   std::vector<std::string>* columnNames) {
  const std::vector<std::string>& header = rows[0].fields;
  std::vector<FieldInfo> fields;
  std::vector<std::string> taken;
  for (size_t c = 0; c < header.size(); ++c) {
    if (Upper(header[c]) == kDeletedColumn) {
      columnNames->push_back(kDeletedColumn);
      continue;
    }
    std::vector<std::string> converted;
    std::vector<const std::string*> values;
    converted.reserve(rows.size());
    for (size_t r = 1; r < rows.size(); ++r) {
      // A line with too few or too many values is left out; it tells nothing of the types.
      if (rows[r].fields.size() != header.size()) continue;
      const std::string& value = rows[r].fields[c];
      std::string bytes;
      if (converter != nullptr && converter->Convert(value, &bytes)) {
        converted.push_back(std::move(bytes));
        values.push_back(&converted.back());
      } else {
        values.push_back(&value);
      }
    }
    FieldInfo field = GuessField(FieldNameOf(header[c], c, taken), values);
    taken.push_back(field.name);
    columnNames->push_back(field.name);
    fields.push_back(field);
  }
  return fields;
}

// The field each column goes to (an index into `fields`; -1 for the deleted mark), the
// columns named in any order and letter case, or by the field names a new table would make of
// them ("First name" is FIRST_NAME), so that the CSV a table was made from goes in again. False
// after reporting a name the table lacks or one named twice.
bool MapColumns(const std::vector<std::string>& names, const std::vector<FieldInfo>& fields,
                const std::string& where, std::vector<int>* columnField) {
  std::vector<bool> given(fields.size(), false);
  std::vector<std::string> made;
  for (size_t c = 0; c < names.size(); ++c) {
    const std::string& name = names[c];
    if (Upper(name) == kDeletedColumn) {
      columnField->push_back(-1);
      continue;
    }
    made.push_back(FieldNameOf(name, c, made));
    int found = -1;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (Upper(name) == fields[i].name) found = static_cast<int>(i);
    }
    for (size_t i = 0; i < fields.size() && found < 0; ++i) {
      if (made.back() == fields[i].name) found = static_cast<int>(i);
    }
    if (found < 0) return ToolError(where + "the table has no field '" + name + "'") == 0;
    if (given[found]) return ToolError(where + "the field '" + name + "' is named twice") == 0;
    given[found] = true;
    columnField->push_back(found);
  }
  return true;
}

// The lines of the CSV file as the table takes them: each is checked as far as the tool can
// tell, and handed on or reported and counted as left out.
class LineReader {
 public:
  LineReader(const std::vector<FieldInfo>& fields, const std::vector<int>& columnField,
             Converter* converter, const std::string& encoding)
      : fields_(fields), columnField_(columnField), converter_(converter), encoding_(encoding) {}

  // False, after reporting why, for a line left out.
  bool Take(const CsvRecord& row, const std::string& where, ImportLine* line) const {
    if (row.fields.size() != columnField_.size()) {
      ToolError(where + Counted(static_cast<int64_t>(row.fields.size()), "value") + " for " +
                Counted(static_cast<int64_t>(columnField_.size()), "column") + "; line left out");
      return false;
    }
    line->line = row.line;
    for (size_t c = 0; c < row.fields.size(); ++c) {
      if (columnField_[c] < 0) {
        line->deleted = !row.fields[c].empty() && row.fields[c] != " ";
        continue;
      }
      const FieldInfo& field = fields_[columnField_[c]];
      std::string value = row.fields[c];
      if (converter_ != nullptr) {
        std::string converted;
        if (!converter_->Convert(value, &converted)) {
          ToolError(where + field.name + ": a character that " + encoding_ +
                    " lacks; line left out");
          return false;
        }
        value = std::move(converted);
      }
      // What the tool can tell is reported in line order here; the engine judges again.
      const std::string misfit = Misfit(field, value);
      if (!misfit.empty()) {
        ToolError(where + "the value for " + field.name + " " + misfit + "; line left out");
        return false;
      }
      line->values.push_back(std::move(value));
    }
    return true;
  }

 private:
  const std::vector<FieldInfo>& fields_;
  const std::vector<int>& columnField_;
  Converter* converter_;
  const std::string& encoding_;
};

// Removes a table the import made (and its memo file) after closing it, so that a run that
// left lines out leaves nothing behind.
void RemoveTable(ToolEngine& engine, const std::string& table) {
  engine.Call({CommandNumber(Command::kCloseAllTables)});
  const std::string path = FindDataFile(table, ".DBF");
  if (path.empty()) return;
  const std::string memo = MemoFileOf(path);
  std::error_code ignored;
  if (!memo.empty()) std::filesystem::remove(memo, ignored);
  std::filesystem::remove(path, ignored);
}

}  // namespace

int RunImport(const ToolArgs& args, const HostFactory& openHost) {
  const std::string& table = args.positional[0];
  const std::string& csvPath = args.positional[1];
  std::string error;
  char delimiter = ',';
  if (!ParseDelimiter(args, &delimiter, &error)) return ToolError(error);
  std::vector<FieldInfo> layout;
  if (args.Has("--create") && !ParseLayout(args.Get("--create"), &layout, &error)) {
    return ToolError("--create: " + error);
  }
  std::vector<CsvRecord> rows;
  if (!ReadCsv(csvPath, delimiter, &rows, &error)) return ToolError(error);
  const std::string headerWhere = csvPath + ":" + std::to_string(rows[0].line) + ": ";

  // An existing table says what it is, and its code page byte the encoding of its texts.
  std::string encoding = args.Get("--encoding");
  const std::string existing = FindDataFile(table, ".DBF");
  std::vector<FieldInfo> fields;
  if (!existing.empty()) {
    if (args.Has("--create")) {
      return ToolError(existing +
                       ": the table exists, and --create never replaces one (leave "
                       "--create out to append to it)");
    }
    std::optional<TableHeader> found = ReadTableHeader(existing, &error);
    if (!found) return ToolError(error);
    const TableVariant* variant = VariantOf(found->version);
    if (variant != nullptr && !variant->engineTable) {
      return ToolError(existing + ": a " + variant->name +
                       "; import writes only dBASE III tables (version 0x03 or 0x83)");
    }
    const CodePage* page = CodePageOf(found->codePage);
    if (encoding.empty() && page != nullptr && std::string(page->encoding) != "UTF-8") {
      encoding = page->encoding;
    }
    fields = FieldsOf(*found);
  }
  std::unique_ptr<Converter> converter;
  if (!encoding.empty()) {
    converter = Converter::Open("UTF-8", encoding, &error);
    if (converter == nullptr) return ToolError(error);
  }
  const bool create = existing.empty();
  std::vector<std::string> columnNames = rows[0].fields;
  if (create && args.Has("--create")) {
    fields = layout;
  } else if (create) {
    columnNames.clear();
    fields = GuessFields(rows, converter.get(), &columnNames);
  }

  if (args.Has("--dry-run")) {
    std::vector<int> columnField;
    if (!MapColumns(columnNames, fields, headerWhere, &columnField)) return 1;
    if (create) {
      std::printf("--create \"%s\"\n", LayoutText(fields).c_str());
    } else {
      std::printf("%s: the table's fields: %s\n", existing.c_str(), LayoutText(fields).c_str());
    }
    const LineReader reader(fields, columnField, converter.get(), encoding);
    int64_t taken = 0, leftOut = 0;
    for (size_t r = 1; r < rows.size(); ++r) {
      ImportLine line;
      ++(reader.Take(rows[r], csvPath + ":" + std::to_string(rows[r].line) + ": ", &line)
             ? taken
             : leftOut);
    }
    std::printf("%s: %s would be appended", table.c_str(), Counted(taken, "record").c_str());
    if (leftOut > 0) std::printf(", %s left out", Counted(leftOut, "line").c_str());
    std::printf(" (--dry-run: nothing written)\n");
    return leftOut > 0 ? 1 : 0;
  }

  std::unique_ptr<EmbeddedHost> host = openHost();
  if (host == nullptr) return 1;
  ToolEngine engine(*host);
  if (create) {
    if (!args.Has("--create")) {
      std::vector<int> columnField;
      if (!MapColumns(columnNames, fields, headerWhere, &columnField)) return 1;
    }
    // noReplace 1: an existing table is never overwritten by an import.
    engine.Call({CommandNumber(Command::kCreateTable), table, CreateCount(fields),
                 CreateDefinitions(fields), "1"});
    if (engine.Status() <= 0) return ToolError(table + ": cannot be created: " + engine.Failure());
  } else if (!engine.OpenTable(table, false)) {
    return 1;
  }
  auto giveUp = [&]() {
    if (create) RemoveTable(engine, table);
    return 1;
  };
  // The indexes named are open while the batches go in, so that each batch lists its records
  // in them in the same step.
  const std::vector<std::string> indexes = args.All("--index");
  for (const std::string& index : indexes) {
    if (engine.OpenIndex(index, false) == 0) return giveUp();
  }
  fields = engine.Structure();
  std::vector<int> columnField;
  if (!MapColumns(columnNames, fields, headerWhere, &columnField)) return giveUp();

  std::vector<FieldInfo> columns;
  int recordLength = 1;
  for (const FieldInfo& field : fields)
    recordLength += field.length;
  for (int field : columnField) {
    if (field >= 0) columns.push_back(fields[field]);
  }
  const LineReader reader(fields, columnField, converter.get(), encoding);
  ImportBatches batches(engine, columns, recordLength, csvPath + ":");
  ProgressBar progress("importing", static_cast<int64_t>(rows.size() - 1));
  for (size_t r = 1; r < rows.size(); ++r) {
    progress.Update(static_cast<int64_t>(r));
    ImportLine line;
    if (!reader.Take(rows[r], csvPath + ":" + std::to_string(rows[r].line) + ": ", &line)) {
      batches.LeaveOut();
      continue;
    }
    batches.Add(std::move(line));
  }
  batches.Finish();
  progress.Finish();
  const int64_t appended = batches.appended();
  const int64_t refused = batches.leftOut();
  if (create && refused > 0) {
    RemoveTable(engine, table);
    std::printf(
        "%s: %s left out; the table this import created is removed again, so nothing "
        "is imported\n",
        table.c_str(), Counted(refused, "line").c_str());
    return 1;
  }
  std::printf("%s: %s appended", table.c_str(), Counted(appended, "record").c_str());
  if (refused > 0) std::printf(", %s left out", Counted(refused, "line").c_str());
  std::printf("\n");
  if (!create && appended > 0) {
    for (const std::string& index : IndexesThatMayBeStale(existing, fields, indexes)) {
      std::fflush(stdout);
      std::fprintf(stderr,
                   "tarnwick: warning: %s was not named with --index: if it is an index of %s, "
                   "it lacks the records appended (tarnwick check %s %s --repair rebuilds it)\n",
                   index.c_str(), existing.c_str(), existing.c_str(), index.c_str());
    }
  }
  return refused > 0 ? 1 : 0;
}

}  // namespace tarnwick::tool
