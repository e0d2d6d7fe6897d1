/*
 * Writes and reads delimited text. The parser walks the text once with a single index, counting
 * line breaks as it goes, those in quoted fields too, so that records and errors carry their line.
 * Records are appended as they are completed, so after a failure the ones before the bad record
 * are still in the caller's vector.
 */
#include "table_tools/csv.h"

namespace tarnwick::tool {

std::string CsvField(std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

std::string CsvRecordText(const std::vector<std::string>& fields) {
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text.push_back(',');
    text += CsvField(fields[i]);
  }
  return text + "\r\n";
}

bool ParseCsv(std::string_view text, std::vector<CsvRecord>* records, std::string* error,
              char delimiter) {
  size_t i = 0;
  int line = 1;
  auto fail = [&](int at, const std::string& message) {
    *error = std::to_string(at) + ": " + message;
    return false;
  };
  while (i < text.size()) {
    // A line break alone is a blank line, not a record of one empty field.
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
      ++line;
      continue;
    }
    CsvRecord record;
    record.line = line;
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        int opened = line;
        ++i;
        for (;;) {
          // Reported at the opening quote, because by now line has moved on to the end of the
          // text.
          if (i >= text.size()) return fail(opened, "a quoted field is never closed");
          char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field.push_back('"');
              ++i;
              continue;
            }
            break;
          }
          // A CR LF inside quotes counts once, by its LF, and both bytes stay in the field.
          if (c == '\n') ++line;
          field.push_back(c);
        }
        if (i < text.size() && text[i] != delimiter && text[i] != '\r' && text[i] != '\n') {
          return fail(line, "text after the closing quote of a field");
        }
      } else {
        while (i < text.size() && text[i] != delimiter && text[i] != '\r' && text[i] != '\n') {
          if (text[i] == '"') return fail(line, "a quote inside a field that is not quoted");
          field.push_back(text[i++]);
        }
      }
      record.fields.push_back(std::move(field));
      // A delimiter always starts another field, even at the end of the text: "a," gives "a" and
      // an empty field.
      if (i < text.size() && text[i] == delimiter) {
        ++i;
        continue;
      }
      break;
    }
    // The field loop leaves i on a line break or at the end, so a last record without a break is
    // kept too.
    if (i < text.size()) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
      ++line;
    }
    records->push_back(std::move(record));
  }
  return true;
}

}  // namespace tarnwick::tool
