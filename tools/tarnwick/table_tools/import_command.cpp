// tarnwick import: appends the records of a CSV file to a table through the engine's batch
// append (import_batch.h), so the table's locks, its open-time repair and its open indexes
// apply as for any other writer. Values are taken strictly: a line with a value that does not
// fit its field is reported and left out whole.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/text_files.h"
#include "table_tools/code_pages.h"
#include "table_tools/csv.h"
#include "table_tools/encoding.h"
#include "table_tools/import_batch.h"
#include "table_tools/progress.h"
#include "table_tools/table_files.h"
#include "table_tools/table_variant.h"
#include "table_tools/tool_commands.h"
#include "table_tools/tool_engine.h"

namespace tarnwick::tool {

namespace {

constexpr char kDeletedColumn[] = "_DELETED";  // as tarnwick dump --deleted writes it

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// "NAME,C,20;AGE,N,3,0;BORN,D" as the count and definitions of command 33, which reads its
// tokens by type: a length after C, a length and decimals after N, nothing after D, L and M
// (so a stray length there would be read as the next field's name).
bool CreateDefinitions(const std::string& layout, std::string* count, std::string* definitions,
                       std::string* error) {
  int fields = 0;
  size_t start = 0;
  definitions->clear();
  for (;;) {
    size_t end = layout.find(';', start);
    std::string one = layout.substr(start, end == std::string::npos ? end : end - start);
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
      size_t comma = one.find(',', from);
      parts.push_back(one.substr(from, comma == std::string::npos ? comma : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    if (!one.empty()) {
      char type = parts.size() > 1 && parts[1].size() == 1 ? Upper(parts[1])[0] : 0;
      size_t wanted = type == 'C' ? 3 : type == 'N' ? 4 : 2;
      if (type == 0 || std::string("CNDLM").find(type) == std::string::npos) {
        *error = "'" + one + "': the type must be C, N, D, L or M";
        return false;
      }
      if (type == 'N' && parts.size() == 3) parts.push_back("0");
      if (parts.size() < wanted) {
        *error = "'" + one + "': a " + std::string(1, type) + " field needs a length";
        return false;
      }
      parts.resize(wanted);  // D, L and M have their fixed lengths
      for (const std::string& part : parts)
        *definitions += (definitions->empty() ? "" : ",") + part;
      ++fields;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  *count = std::to_string(fields);
  if (fields == 0) *error = "no field definitions";
  return fields > 0;
}

}  // namespace

int RunImport(const ToolArgs& args, const HostFactory& openHost) {
  const std::string& table = args.positional[0];
  const std::string& csvPath = args.positional[1];
  std::string text;
  if (!script::ReadWholeFile(csvPath, &text)) return ToolError(csvPath + ": cannot be read");
  // Spreadsheets often begin a UTF-8 CSV with the byte-order mark; it belongs to no field name.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::vector<CsvRecord> rows;
  std::string error;
  if (!ParseCsv(text, &rows, &error)) return ToolError(csvPath + ":" + error);
  if (rows.empty()) return ToolError(csvPath + ": no header line");
  // An existing table says what it is, and its code page byte the encoding of its texts.
  std::string encoding = args.Get("--encoding");
  std::string existing = args.Has("--create") ? std::string() : FindDataFile(table, ".DBF");
  if (!existing.empty()) {
    std::optional<TableHeader> found = ReadTableHeader(existing, &error);
    const TableVariant* variant = found ? VariantOf(found->version) : nullptr;
    if (variant != nullptr && !variant->engineTable) {
      return ToolError(existing + ": a " + variant->name +
                       "; import writes only dBASE III tables (version 0x03 or 0x83)");
    }
    const CodePage* page = found ? CodePageOf(found->codePage) : nullptr;
    if (encoding.empty() && page != nullptr && std::string(page->encoding) != "UTF-8") {
      encoding = page->encoding;
    }
  }
  std::unique_ptr<Converter> converter;
  if (!encoding.empty()) {
    converter = Converter::Open("UTF-8", encoding, &error);
    if (converter == nullptr) return ToolError(error);
  }

  std::unique_ptr<EmbeddedHost> host = openHost();
  if (host == nullptr) return 1;
  ToolEngine engine(*host);
  if (args.Has("--create")) {
    std::string count, definitions;
    if (!CreateDefinitions(args.Get("--create"), &count, &definitions, &error)) {
      return ToolError("--create: " + error);
    }
    // noReplace 1: an existing table is never overwritten by an import.
    engine.Call({"33", table, count, definitions, "1"});
    if (engine.Status() <= 0) return ToolError(table + ": cannot be created: " + engine.Failure());
  } else if (!engine.OpenTable(table, false)) {
    return 1;
  }
  std::vector<FieldInfo> fields = engine.Structure();

  // The header line names a field for each column, in any order and letter case.
  const CsvRecord& header = rows[0];
  std::vector<int> columnField;  // index into fields; -1 for the deleted mark
  std::vector<bool> given(fields.size(), false);
  for (const std::string& name : header.fields) {
    if (Upper(name) == kDeletedColumn) {
      columnField.push_back(-1);
      continue;
    }
    int found = -1;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (Upper(name) == fields[i].name) found = static_cast<int>(i);
    }
    if (found < 0) {
      return ToolError(csvPath + ":" + std::to_string(header.line) + ": the table has no field '" +
                       name + "'");
    }
    if (given[found]) {
      return ToolError(csvPath + ":" + std::to_string(header.line) + ": the field '" + name +
                       "' is named twice");
    }
    given[found] = true;
    columnField.push_back(found);
  }

  std::vector<FieldInfo> columns;
  int recordLength = 1;
  for (const FieldInfo& field : fields)
    recordLength += field.length;
  for (int field : columnField) {
    if (field >= 0) columns.push_back(fields[field]);
  }
  ImportBatches batches(engine, columns, recordLength, csvPath + ":");
  ProgressBar progress("importing", static_cast<int64_t>(rows.size() - 1));
  for (size_t r = 1; r < rows.size(); ++r) {
    progress.Update(static_cast<int64_t>(r));
    const CsvRecord& row = rows[r];
    std::string where = csvPath + ":" + std::to_string(row.line) + ": ";
    if (row.fields.size() != header.fields.size()) {
      ToolError(where + std::to_string(row.fields.size()) + " values for " +
                std::to_string(header.fields.size()) + " columns; line left out");
      batches.LeaveOut();
      continue;
    }
    ImportLine line;
    line.line = row.line;
    std::string problem;
    for (size_t c = 0; c < row.fields.size() && problem.empty(); ++c) {
      if (columnField[c] < 0) {
        line.deleted = !row.fields[c].empty() && row.fields[c] != " ";
        continue;
      }
      const FieldInfo& field = fields[columnField[c]];
      std::string value = row.fields[c];
      if (converter) {
        std::string converted;
        if (!converter->Convert(value, &converted)) {
          problem = field.name + ": a character that " + encoding + " lacks";
          break;
        }
        value = converted;
      }
      // What the tool can tell is reported in line order here; the engine judges again.
      std::string misfit = Misfit(field, value);
      if (!misfit.empty()) problem = "the value for " + field.name + " " + misfit;
      line.values.push_back(std::move(value));
    }
    if (!problem.empty()) {
      ToolError(where + problem + "; line left out");
      batches.LeaveOut();
      continue;
    }
    batches.Add(std::move(line));
  }
  batches.Finish();
  const int64_t appended = batches.appended();
  const int64_t refused = batches.leftOut();
  std::printf("%s: %lld records appended", table.c_str(), static_cast<long long>(appended));
  if (refused > 0) std::printf(", %lld lines left out", static_cast<long long>(refused));
  std::printf("\n");
  return refused > 0 ? 1 : 0;
}

}  // namespace tarnwick::tool
