/*
 * Formats single values and batches of records as text for each display mode; nothing is printed
 * here, the text goes back to the caller. ValueDisplay shapes what put prints and adds no line end
 * of its own, while RecordsDisplay ends each record with LF. Values pass through one helper per
 * format, which keeps line breaks, quotes and commas in the data from upsetting the layout.
 * Headers matter only to column, plain and csv; the other modes ignore them.
 */
#include "window/record_display.h"

#include <algorithm>
#include <cstdio>

#include "script/put_form.h"
#include "table_tools/csv.h"
#include "table_tools/json_text.h"
#include "table_tools/shown_text.h"

namespace tarnwick::script {

namespace {

using tool::OneLine;
using tool::Width;

// The text a terminal shows for a string: a CR alone would send the cursor back over the line.
std::string AsLines(std::string text) {
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

// A value as 'put --plain' prints it: strings as they are, other values in their put form.
std::string PlainText(const Value& value) {
  return value.kind() == kHostString ? AsLines(value.AsString()) : PutForm(value);
}

// A CSV record ended by LF, as a terminal shows it (files get CR LF from the tools).
std::string CsvLine(const std::vector<std::string>& cells) {
  std::string line;
  // The first cell is told by its address, not its text, so a later cell with equal text still
  // gets its comma.
  for (const std::string& cell : cells)
    line += (&cell == &cells.front() ? "" : ",") + tool::CsvField(cell);
  return line + "\n";
}

std::string JsonOfValue(const Value& value) {
  switch (value.kind()) {
    case kHostInteger:
      return std::to_string(value.AsInteger());
    case kHostFloat: {
      char text[64];
      std::snprintf(text, sizeof text, "%.4f", value.AsFloat());
      // Infinity and NaN print as words that JSON has no number for, so they become null.
      return tool::IsJsonNumber(text) ? std::string(text) : "null";
    }
    case kHostString:
      return tool::JsonString(value.AsString());
    case kHostList: {
      std::string out = "[";
      // A length above 1 means that an item already follows the bracket, so a comma is due.
      for (const Value& item : value.AsList())
        out += (out.size() > 1 ? ", " : "") + JsonOfValue(item);
      return out + "]";
    }
    case kHostVoid:
      return "null";
    default:
      return tool::JsonString(value.Text());
  }
}

bool IsNumberType(char type) {
  return type == 'N' || type == 'F';
}

// A field's value in a JSON line: numbers bare, dates as YYYY-MM-DD, logicals as true or false,
// blanks of those types as null, texts as strings.
std::string JsonOfField(const std::string& text, char type) {
  if (IsNumberType(type)) {
    if (text.empty()) return "null";
    // A text that is no JSON number is kept as a string, so the line stays valid JSON and the
    // content is not lost.
    return tool::IsJsonNumber(text) ? text : tool::JsonString(text);
  }
  if (type == 'D') {
    if (text.empty()) return "null";
    // Only the length is checked, not the digits: "20240131" becomes "2024-01-31", and a text of
    // another length is passed on as it is.
    if (text.size() != 8) return tool::JsonString(text);
    return tool::JsonString(text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6));
  }
  if (type == 'L') {
    if (text == "T" || text == "t" || text == "Y" || text == "y") return "true";
    if (text == "F" || text == "f" || text == "N" || text == "n") return "false";
    // A blank logical, or one holding any other character, counts as unknown.
    return "null";
  }
  return tool::JsonString(text);
}

std::string NumberCell(const ShownRecord& record) {
  // A star marks a deleted record: 7 is shown as "7*".
  return std::to_string(record.number) + (record.deleted ? "*" : "");
}

std::string TrimRight(std::string line) {
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  return line;
}

std::string ColumnTable(const std::vector<ShownColumn>& columns,
                        const std::vector<ShownRecord>& records, bool headers) {
  std::vector<std::vector<std::string>> rows;
  if (headers) {
    rows.emplace_back(1, "#");
    for (const ShownColumn& column : columns)
      rows.back().push_back(column.name);
  }
  for (const ShownRecord& record : records) {
    rows.emplace_back(1, NumberCell(record));
    // OneLine is applied before measuring, so the widths below are those of the text really
    // printed.
    for (const std::string& value : record.values)
      rows.back().push_back(OneLine(value));
  }
  // One width more than there are columns, as the record number takes the first place. The loops
  // below also stop at this size, so surplus values in a record are not shown.
  std::vector<size_t> widths(columns.size() + 1, 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], Width(row[i]));
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      // Width, not the byte count, sets the padding. It cannot go below zero, because widths holds
      // the largest Width of this very column, header included.
      std::string pad(widths[i] - Width(row[i]), ' ');
      // Cell i belongs to column i - 1, the record number being cell 0. The test for 0 comes first
      // and keeps the index from running below the array.
      bool right = i == 0 || IsNumberType(columns[i - 1].type);
      line += (i ? "  " : "") + (right ? pad + row[i] : row[i] + pad);
    }
    // Trimming removes the padding after a left-aligned last column.
    out += TrimRight(line) + "\n";
  }
  return out;
}

}  // namespace

std::string ValueDisplay(const Value& value, DisplayMode mode) {
  switch (mode) {
    case DisplayMode::kCsv: {
      std::vector<std::string> cells;
      // A single value is treated as a record of one cell, so it is quoted by the same rules as
      // the items of a list.
      if (value.kind() != kHostList) {
        cells.push_back(value.Text());
      } else {
        for (const Value& item : value.AsList())
          cells.push_back(item.Text());
      }
      std::string line = CsvLine(cells);
      // CsvLine always ends with LF, so there is a character to remove even for an empty list.
      line.pop_back();
      return line;
    }
    case DisplayMode::kJson:
      return JsonOfValue(value);
    case DisplayMode::kLine:
      if (value.kind() == kHostList) {
        std::string out;
        for (const Value& item : value.AsList())
          out += (out.empty() ? "" : "\n") + PlainText(item);
        return out;
      }
      return PlainText(value);
    case DisplayMode::kLiteral:
      return "-- " + PutForm(value);
    case DisplayMode::kPlain:
    // A lone value has no columns to align, so column mode prints it as plain does.
    case DisplayMode::kColumn:
      break;
  }
  return PlainText(value);
}

std::string RecordsDisplay(const std::vector<ShownColumn>& columns,
                           const std::vector<ShownRecord>& records, DisplayMode mode,
                           bool headers) {
  std::string out;
  switch (mode) {
    case DisplayMode::kColumn:
      return ColumnTable(columns, records, headers);
    case DisplayMode::kPlain:
      if (headers) {
        out = "#";
        for (const ShownColumn& column : columns)
          out += "\t" + column.name;
        out += "\n";
      }
      for (const ShownRecord& record : records) {
        out += NumberCell(record);
        for (const std::string& value : record.values)
          out += "\t" + OneLine(value);
        out += "\n";
      }
      return out;
    case DisplayMode::kLiteral:
      for (const ShownRecord& record : records) {
        out += "-- " + NumberCell(record);
        for (const std::string& value : record.values)
          out += ", " + StringLiteralForm(value);
        out += "\n";
      }
      return out;
    case DisplayMode::kCsv: {
      std::vector<std::string> cells;
      if (headers) {
        cells.push_back("#");
        for (const ShownColumn& column : columns)
          cells.push_back(column.name);
        out += CsvLine(cells);
      }
      for (const ShownRecord& record : records) {
        // assign replaces the cells of the record before, so the vector can be reused without
        // carrying values over.
        cells.assign(1, NumberCell(record));
        cells.insert(cells.end(), record.values.begin(), record.values.end());
        out += CsvLine(cells);
      }
      return out;
    }
    case DisplayMode::kJson:
      for (const ShownRecord& record : records) {
        // Each record is an object on its own line, with no array around them: {"_record": 7,
        // "_deleted": true, "AGE": 42}. The deleted key appears only when it is true.
        out += "{\"_record\": " + std::to_string(record.number);
        if (record.deleted) out += ", \"_deleted\": true";
        // Stops at the shorter of the two lists, so a record with fewer values simply lacks the
        // last keys.
        for (size_t i = 0; i < columns.size() && i < record.values.size(); ++i) {
          out += ", " + tool::JsonString(columns[i].name) + ": " +
                 JsonOfField(record.values[i], columns[i].type);
        }
        out += "}\n";
      }
      return out;
    case DisplayMode::kLine: {
      // Starts at 1, the room "#" needs, so that width - 1 below cannot wrap round even without
      // columns.
      size_t width = 1;
      for (const ShownColumn& column : columns)
        width = std::max(width, Width(column.name));
      for (const ShownRecord& record : records) {
        // An empty line separates records, but none comes before the first.
        if (&record != &records.front()) out += "\n";
        // Names are aligned right so that the equals signs stand in one column: with NAME as the
        // longest name, "#" gets three blanks before it and AGE one.
        out += std::string(width - 1, ' ') + "# = " + NumberCell(record) + "\n";
        for (size_t i = 0; i < columns.size() && i < record.values.size(); ++i) {
          out += std::string(width - Width(columns[i].name), ' ') + columns[i].name + " = " +
                 OneLine(record.values[i]) + "\n";
        }
      }
      return out;
    }
  }
  // Each mode returns from its own case, so this is reached only by a value outside the enum.
  return out;
}

}  // namespace tarnwick::script
