// RFC 4180 comma-separated values: fields with a comma, quote or line break are quoted, quotes
// inside doubled; records end with CR LF (a bare LF is accepted when reading). Reading takes
// another delimiter in place of the comma (a tab, a semicolon) by the same rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::tool {

// A field as written in a record.
std::string CsvField(std::string_view value);
// The fields joined by commas, with the CR LF that ends a record.
std::string CsvRecordText(const std::vector<std::string>& fields);

struct CsvRecord {
  int line = 0;  // where the record starts in the file, from 1
  std::vector<std::string> fields;
};

// The records of a whole file. False, with "LINE: message" in *error, for a quote inside an
// unquoted field, text after a closing quote, or a quoted field that never closes. Blank lines
// are skipped. `delimiter` separates the fields (never a quote, CR or LF).
bool ParseCsv(std::string_view text, std::vector<CsvRecord>* records, std::string* error,
              char delimiter = ',');

}  // namespace tarnwick::tool
