// tarnwick dump: the records of a table as aligned text, CSV or JSON lines, read through the
// engine (record order, or key order along an index), memo texts in full.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "table_tools/csv.h"
#include "table_tools/encoding.h"
#include "table_tools/json_text.h"
#include "table_tools/tool_commands.h"
#include "table_tools/tool_engine.h"

namespace tarnwick::tool {

namespace {

enum class DumpFormat { kText, kCsv, kJson };

// Values may hold NUL bytes (some programs pad fields with them): written whole.
void WriteOut(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

struct DumpRecord {
  bool deleted = false;
  std::vector<std::string> values;
};

// The fields named in --fields (in that order, any letter case), or all of them.
bool ChooseFields(const std::vector<FieldInfo>& all, const std::string& list,
                  std::vector<FieldInfo>* chosen) {
  if (list.empty()) {
    *chosen = all;
    return true;
  }
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
    const FieldInfo* found = nullptr;
    for (const FieldInfo& field : all) {
      if (field.name.size() == name.size()) {
        bool same = true;
        for (size_t i = 0; i < name.size(); ++i) {
          char a = field.name[i], b = name[i];
          if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
          same &= a == b;
        }
        if (same) found = &field;
      }
    }
    if (found == nullptr) {
      ToolError("--fields: the table has no field '" + name + "'");
      return false;
    }
    chosen->push_back(*found);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// Line breaks and tabs of a value shown as \r, \n and \t, so a record stays on one line.
std::string OneLine(const std::string& value) {
  std::string shown;
  for (char c : value) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

// The display width of a UTF-8 text (bytes that are not the lead of a character count 0).
size_t Width(const std::string& text) {
  size_t width = 0;
  for (unsigned char c : text)
    width += (c & 0xC0) != 0x80;
  return width;
}

void PrintText(const std::vector<FieldInfo>& fields, const std::vector<DumpRecord>& records,
               bool showDeleted) {
  std::vector<size_t> widths;
  for (const FieldInfo& field : fields)
    widths.push_back(field.name.size());
  for (const DumpRecord& record : records) {
    for (size_t i = 0; i < fields.size(); ++i)
      widths[i] = std::max(widths[i], Width(OneLine(record.values[i])));
  }
  auto cell = [&](size_t i, const std::string& text, bool right) {
    std::string pad(widths[i] - Width(text), ' ');
    return right ? pad + text : text + pad;
  };
  std::string line = showDeleted ? "D " : "";
  for (size_t i = 0; i < fields.size(); ++i)
    line += (i ? "  " : "") + cell(i, fields[i].name, fields[i].type == 'N');
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  WriteOut(line + "\n");
  for (const DumpRecord& record : records) {
    line = showDeleted ? (record.deleted ? "* " : "  ") : "";
    for (size_t i = 0; i < fields.size(); ++i)
      line += (i ? "  " : "") + cell(i, OneLine(record.values[i]), fields[i].type == 'N');
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    WriteOut(line + "\n");
  }
}

std::string JsonValue(const FieldInfo& field, const std::string& value) {
  switch (field.type) {
    case 'N': {
      size_t first = value.find_first_not_of(' ');
      if (first == std::string::npos) return "null";
      std::string number = value.substr(first, value.find_last_not_of(' ') - first + 1);
      // dBASE writes ".5" and "5." where JSON wants 0.5 and 5.
      if (number[0] == '.') number.insert(0, "0");
      if (number.size() > 1 && number[0] == '-' && number[1] == '.') number.insert(1, "0");
      if (number.back() == '.') number.pop_back();
      return IsJsonNumber(number) ? number : JsonString(value);
    }
    case 'L':
      if (value == "T" || value == "t" || value == "Y" || value == "y") return "true";
      if (value == "F" || value == "f" || value == "N" || value == "n") return "false";
      return "null";
    case 'D':
      if (value.size() == 8 && value.find_first_not_of("0123456789") == std::string::npos) {
        return JsonString(value.substr(0, 4) + "-" + value.substr(4, 2) + "-" + value.substr(6));
      }
      return value.find_first_not_of(' ') == std::string::npos ? "null" : JsonString(value);
    default:
      return JsonString(value);
  }
}

}  // namespace

int RunDump(const ToolArgs& args, const HostFactory& openHost) {
  if (args.Has("--csv") && args.Has("--json")) return ToolError("dump: --csv or --json, not both");
  DumpFormat format = args.Has("--csv")    ? DumpFormat::kCsv
                      : args.Has("--json") ? DumpFormat::kJson
                                           : DumpFormat::kText;
  bool withDeleted = args.Has("--deleted");
  std::unique_ptr<Converter> converter;
  if (args.Has("--encoding")) {
    std::string error;
    converter = Converter::Open(args.Get("--encoding"), "UTF-8", &error);
    if (converter == nullptr) return ToolError(error);
  }
  std::unique_ptr<EmbeddedHost> host = openHost();
  if (host == nullptr) return 1;
  ToolEngine engine(*host);
  const std::string& table = args.positional[0];
  if (!engine.OpenTable(table, true)) return 1;
  std::vector<FieldInfo> all = engine.Structure();
  std::vector<FieldInfo> fields;
  if (!ChooseFields(all, args.Get("--fields"), &fields)) return 1;

  bool byIndex = args.Has("--index");
  if (byIndex && engine.OpenIndex(args.Get("--index"), true) == 0) return 1;
  std::vector<DumpRecord> records;
  auto convert = [&](std::string* text, const std::string& what) {
    std::string converted;
    if (converter && !converter->Convert(*text, &converted)) {
      return ToolError(what + ": a byte that is no character of " + args.Get("--encoding"));
    }
    if (converter) *text = converted;
    return 0;
  };
  for (FieldInfo& field : fields) {
    if (convert(&field.name, "field name") != 0) return 1;
  }
  if (format == DumpFormat::kCsv) {
    std::vector<std::string> names;
    if (withDeleted) names.push_back("_DELETED");
    for (const FieldInfo& field : fields)
      names.push_back(field.name);
    WriteOut(CsvRecordText(names));
  }
  // The records come a thousand at a time (command 1001), in the index's order along an index
  // and by number without one: one lock and one set of checks for each thousand.
  std::string names;
  for (const FieldInfo& field : fields)
    names += (names.empty() ? "" : ",") + field.name;
  engine.Call({"11"});
  if (engine.Status() < 0) return ToolError(table + ": " + engine.Failure());
  const bool empty = engine.Status() == 3;
  std::vector<DumpRecord> batch;
  for (bool first = true, more = !empty; more; first = false) {
    const std::string answer = engine.Call({"1001", "1000", names, first ? "+" : ""});
    const int status = engine.Status();
    if (status < 0) return ToolError(table + ": " + engine.Failure());
    more = status == 0 && !answer.empty();
    batch.clear();
    size_t at = 0;
    while (at < answer.size()) {
      size_t end = answer.find('\x1E', at);
      if (end == std::string::npos) end = answer.size();
      DumpRecord record;
      size_t cut = answer.find('\x1F', at);
      if (cut == std::string::npos || cut > end) cut = end;
      record.deleted = answer[at] == '*';
      const std::string where = "record " + answer.substr(at + (record.deleted ? 1 : 0),
                                                          cut - at - (record.deleted ? 1 : 0));
      for (size_t i = 0; i < fields.size(); ++i) {
        size_t from = cut < end ? cut + 1 : end;
        cut = answer.find('\x1F', from);
        if (cut == std::string::npos || cut > end) cut = end;
        std::string value = answer.substr(from, cut - from);
        if (convert(&value, where + ", field " + fields[i].name) != 0) return 1;
        record.values.push_back(std::move(value));
      }
      at = end + 1;
      if (record.deleted && !withDeleted) continue;
      batch.push_back(std::move(record));
    }
    for (DumpRecord& record : batch) {
      if (format == DumpFormat::kText) {
        records.push_back(std::move(record));
      } else if (format == DumpFormat::kCsv) {
        std::vector<std::string> cells;
        if (withDeleted) cells.push_back(record.deleted ? "*" : "");
        for (std::string& value : record.values)
          cells.push_back(std::move(value));
        WriteOut(CsvRecordText(cells));
      } else {
        std::string line = "{";
        if (withDeleted)
          line += std::string("\"_deleted\": ") + (record.deleted ? "true" : "false");
        for (size_t i = 0; i < fields.size(); ++i) {
          if (i > 0 || withDeleted) line += ", ";
          line += JsonString(fields[i].name) + ": " + JsonValue(fields[i], record.values[i]);
        }
        line += "}\n";
        WriteOut(line);
      }
    }
  }
  if (format == DumpFormat::kText) PrintText(fields, records, withDeleted);
  std::fflush(stdout);
  return 0;
}

}  // namespace tarnwick::tool
