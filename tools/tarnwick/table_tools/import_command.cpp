// tarnwick import: appends the records of a CSV file to a table through the engine's own
// append (command 30), so the table's locks, its open-time repair and its open indexes apply
// as for any other writer. Every value is checked against its field before anything of its
// line is written: a line with a value that does not fit is reported and left out whole.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/text_files.h"
#include "table_tools/csv.h"
#include "table_tools/encoding.h"
#include "table_tools/progress.h"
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

bool IsDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool IsDate(const std::string& text) {
  if (text.size() != 8 || !IsDigits(text)) return false;
  int year = std::atoi(text.substr(0, 4).c_str());
  int month = std::atoi(text.substr(4, 2).c_str());
  int day = std::atoi(text.substr(6, 2).c_str());
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month != 2 || day <= 28 || leap;
}

// A number as dBASE stores it: blanks around, a sign, digits with at most one point.
bool IsNumberText(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return true;  // blank: no value
  size_t last = text.find_last_not_of(' ');
  std::string body = text.substr(first, last - first + 1);
  size_t i = body[0] == '-' || body[0] == '+' ? 1 : 0;
  bool digits = false, point = false;
  for (; i < body.size(); ++i) {
    if (body[i] == '.' && !point) {
      point = true;
    } else if (body[i] >= '0' && body[i] <= '9') {
      digits = true;
    } else {
      return false;
    }
  }
  return digits;
}

// Why `value` cannot be stored in `field` as it is; "" when it can.
std::string Misfit(const FieldInfo& field, const std::string& value) {
  std::string size = std::to_string(value.size());
  std::string room = std::to_string(field.length);
  switch (field.type) {
    case 'C':
      if (static_cast<int>(value.size()) > field.length) {
        return "is " + size + " bytes long; the field holds " + room;
      }
      return "";
    case 'N':
      if (!IsNumberText(value)) return "is not a number";
      if (static_cast<int>(value.size()) > field.length) {
        return "is " + size + " characters long; the field holds " + room;
      }
      return "";
    case 'D':
      if (value.empty() || value == "        " || IsDate(value)) return "";
      return "is not a date YYYYMMDD";
    case 'L':
      // A blank or "?" (not known) leaves the field blank: the engine stores any value it is
      // given other than T or Y as F.
      if (value.size() <= 1 &&
          (value.empty() || std::string(" ?TtFfYyNn").find(value) != std::string::npos))
        return "";
      return "is not T, F, Y or N";
    case 'M':
      if (value.find('\x1A') != std::string::npos) return "holds the byte 26, which ends a memo";
      if (value.size() > 32767) return "is " + size + " bytes long; a memo holds 32767";
      return "";
    default:
      return "";
  }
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

// Appends one record. The text form of command 30 ("NAME,value" lines) writes only the fields
// given, so a field left empty stays blank as a new record starts (a blank logical stays
// blank); the memos then go to the new record, which is current, through command 25. A value
// with a line break cannot stand in that text: such a record goes through the globals form,
// which writes every field from the global of its name and every memo with it (there an
// empty memo is stored as one blank and a blank logical as F).
bool Append(ToolEngine& engine, const std::vector<FieldInfo>& fields,
            const std::vector<std::string>& values) {
  bool lineBreak = false;
  std::string data;
  for (size_t i = 0; i < fields.size(); ++i) {
    // Blanks alone are what a new record holds already (a date or logical never set reads so).
    if (fields[i].type == 'M' || values[i].find_first_not_of(' ') == std::string::npos) continue;
    if (fields[i].type == 'L' && values[i] == "?") continue;
    lineBreak |= values[i].find_first_of("\r\n") != std::string::npos;
    if (!data.empty()) data.push_back('\r');
    data += fields[i].name + "," + values[i];
  }
  if (lineBreak) {
    for (size_t i = 0; i < fields.size(); ++i)
      engine.host().SetGlobal(fields[i].name, Value::String(values[i]));
    engine.Call({"30", "G", "0"});
    return engine.Status() >= 0;
  }
  engine.Call({"30", "", "0", data});
  if (engine.Status() < 0) return false;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type != 'M' || values[i].empty()) continue;
    engine.Call({"25", fields[i].name, values[i]});
    if (engine.Status() < 0) return false;
  }
  return true;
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
  std::unique_ptr<Converter> converter;
  if (args.Has("--encoding")) {
    converter = Converter::Open("UTF-8", args.Get("--encoding"), &error);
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

  int64_t appended = 0, refused = 0;
  ProgressBar progress("importing", static_cast<int64_t>(rows.size() - 1));
  for (size_t r = 1; r < rows.size(); ++r) {
    progress.Update(static_cast<int64_t>(r));
    const CsvRecord& row = rows[r];
    std::string where = csvPath + ":" + std::to_string(row.line) + ": ";
    if (row.fields.size() != header.fields.size()) {
      ToolError(where + std::to_string(row.fields.size()) + " values for " +
                std::to_string(header.fields.size()) + " columns; line left out");
      ++refused;
      continue;
    }
    std::vector<std::string> values(fields.size());
    bool deleted = false;
    std::string problem;
    for (size_t c = 0; c < row.fields.size() && problem.empty(); ++c) {
      if (columnField[c] < 0) {
        deleted = !row.fields[c].empty() && row.fields[c] != " ";
        continue;
      }
      const FieldInfo& field = fields[columnField[c]];
      std::string value = row.fields[c];
      if (converter) {
        std::string converted;
        if (!converter->Convert(value, &converted)) {
          problem = field.name + ": a character that " + args.Get("--encoding") + " lacks";
          break;
        }
        value = converted;
      }
      std::string misfit = Misfit(field, value);
      if (!misfit.empty()) problem = "the value for " + field.name + " " + misfit;
      values[columnField[c]] = std::move(value);
    }
    if (!problem.empty()) {
      ToolError(where + problem + "; line left out");
      ++refused;
      continue;
    }
    if (!Append(engine, fields, values)) {
      ToolError(where + "the engine refused the record: " + engine.Failure());
      ++refused;
      continue;
    }
    if (deleted) {
      std::string record = engine.Call({"21"});
      engine.Call({"15", record, record});
    }
    ++appended;
  }
  std::printf("%s: %lld records appended", table.c_str(), static_cast<long long>(appended));
  if (refused > 0) std::printf(", %lld lines left out", static_cast<long long>(refused));
  std::printf("\n");
  return refused > 0 ? 1 : 0;
}

}  // namespace tarnwick::tool
