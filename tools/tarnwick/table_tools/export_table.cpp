/*
 * Turns the text of a stored field into a typed value and an index key expression into column
 * names. ExportValueOf chooses by the column's type: numbers go through Trim and NumberText, dates
 * through IsoDate, and other types pass as text. A blank number, date or logical becomes a null,
 * while a malformed one ends in false with a message. KeyColumns works apart from this, splitting
 * at "+" and matching each part with SameName. No state is kept between calls.
 */
#include "table_tools/export_table.h"

namespace tarnwick::tool {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Changes ASCII letters alone, whatever the locale, so the bytes of a multi-byte UTF-8 character
// pass through unchanged.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  // Without this return a text of blanks would reach substr with npos as its start, which throws.
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A decimal number as dBASE stores it: a sign, digits, a point and digits, at least one digit.
// Answers it without a leading "+"; false when it is no such number.
bool NumberText(const std::string& text, std::string* number) {
  size_t at = 0;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  size_t digits = 0;
  bool point = false;
  for (size_t i = at; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // Refuses "", "-" and ".", while "5." and ".5" pass. It also means text[0] exists on the next
  // line.
  if (digits == 0) return false;
  *number = text[0] == '+' ? text.substr(1) : text;
  return true;
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// "YYYY-MM-DD" of a stored YYYYMMDD that names a day of the calendar; false for anything else.
bool IsoDate(const std::string& text, std::string* iso) {
  if (text.size() != 8) return false;
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  // Eight digits are certain here, so stoi can neither throw nor overflow.
  int year = std::stoi(text.substr(0, 4));
  int month = std::stoi(text.substr(4, 2));
  int day = std::stoi(text.substr(6, 2));
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  // For 19000229 the year divides by 100 but not by 400, so last stays 28 and the date is refused;
  // for 20000229 it is 29.
  int last = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  if (day > last) return false;
  *iso = text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2);
  return true;
}

}  // namespace

std::string QuoteIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// The value is reset to kNull first, so each early "return true" below yields a null. On false the
// caller should use *error and not the value.
bool ExportValueOf(const ExportColumn& column, const std::string& raw, ExportValue* value,
                   std::string* error) {
  *value = ExportValue{};
  switch (column.type) {
    case 'N':
    case 'F': {
      std::string text = Trim(raw);
      if (text.empty()) return true;
      if (!NumberText(text, &value->text)) {
        *error = "'" + raw + "' is no number";
        return false;
      }
      size_t point = value->text.find('.');
      // Matches the column types of the SQLite writer: N without decimals is INTEGER, while F is
      // REAL even with 0 decimals.
      bool whole = column.type == 'N' && column.decimals == 0;
      // With 0 decimals "12.0" and "12." both become "12", but "12.5" is refused rather than
      // rounded.
      if (whole && point != std::string::npos) {
        // An N field without decimals that holds "12.0": the same whole number.
        if (value->text.find_first_not_of('0', point + 1) != std::string::npos) {
          *error = "'" + raw + "' is no whole number, which the field's 0 decimals call for";
          return false;
        }
        value->text.erase(point);
        // Cutting ".0" at the point leaves nothing and "-.0" leaves the sign alone; the added
        // digit makes them "0" and "-0", which still parse as integers.
        if (value->text.empty() || value->text == "-") value->text += "0";
      }
      value->kind = whole ? ExportKind::kInteger : ExportKind::kReal;
      return true;
    }
    case 'D': {
      if (Trim(raw).empty()) return true;
      // The raw text is passed, not the trimmed one, so a date with a blank among its eight
      // characters is an error.
      if (!IsoDate(raw, &value->text)) {
        *error = "'" + raw + "' is no date";
        return false;
      }
      value->kind = ExportKind::kDate;
      return true;
    }
    case 'L': {
      std::string text = Trim(raw);
      if (text.empty() || text == "?") return true;
      // A text of several characters, such as "TRUE", gives 0 here and so falls through to the
      // error.
      char c = text.size() == 1 ? Upper(text[0]) : 0;
      if (c == 'T' || c == 'Y' || c == 'F' || c == 'N') {
        value->kind = ExportKind::kBoolean;
        value->text = c == 'T' || c == 'Y' ? "1" : "0";
        return true;
      }
      *error = "'" + raw + "' is no logical value";
      return false;
    }
    default:
      // Blanks are kept and an empty text stays a text, not a null.
      value->kind = ExportKind::kText;
      value->text = raw;
      return true;
  }
}

// Each round takes the part up to the next "+": "LAST + first" gives the columns last and first,
// in the spelling of `columns`. One part that names no column, such as "upper(last)", makes the
// whole result empty, since an index on the remaining columns would have another key.
std::vector<std::string> KeyColumns(const std::string& expression,
                                    const std::vector<ExportColumn>& columns) {
  std::vector<std::string> named;
  size_t start = 0;
  for (;;) {
    size_t plus = expression.find('+', start);
    std::string part = Trim(
        expression.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    const ExportColumn* found = nullptr;
    for (const ExportColumn& column : columns) {
      if (SameName(column.name, part)) found = &column;
    }
    if (found == nullptr || found->type == 'M') return {};
    named.push_back(found->name);
    if (plus == std::string::npos) return named;
    // After a trailing "+" this equals the expression's size, which substr allows; the empty part
    // then matches no named column.
    start = plus + 1;
  }
}

}  // namespace tarnwick::tool
