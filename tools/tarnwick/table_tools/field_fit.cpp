/*
 * Judges whether a text fits a field before it is sent to the engine. Misfit is the entry point
 * that ties the rest together: it chooses by the field's type, and for numbers it has
 * ReadNumberText count the digits and StoredNumberWidth turn the counts into a width to hold
 * against the field's length. Dates go to IsDateText, and blank numbers and dates are accepted.
 * The functions keep no state, and a reason is worded to follow the name of the value.
 */
#include "table_tools/field_fit.h"

#include <cstdlib>

namespace tarnwick::tool {

namespace {

bool IsDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

bool ReadNumberText(const std::string& text, NumberText* number) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  size_t last = text.find_last_not_of(' ');
  const std::string body = text.substr(first, last - first + 1);
  const bool sign = body[0] == '-' || body[0] == '+';
  NumberText read;
  bool point = false;
  for (size_t i = sign ? 1 : 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (point) {
        ++read.fraction;
      } else {
        ++read.whole;
        // Zeros count once another digit has come before them: "007" has whole 3 and significant
        // 1, "100" has 3 of both.
        if (c != '0' || read.significant > 0) ++read.significant;
      }
    } else {
      return false;
    }
  }
  // A sign or a point alone is no number. *number is written after this check, so a refusal leaves
  // it untouched.
  if (read.whole + read.fraction == 0) return false;
  read.minus = body[0] == '-' && read.significant > 0;
  *number = read;
  return true;
}

// "123.4" with 2 decimals is stored as 123.40: 3 digits plus 1 + 2 makes 6. "0.5" with 1 decimal
// takes 3, as a zero keeps its place before the point.
int StoredNumberWidth(const NumberText& number, int decimals) {
  return (number.minus ? 1 : 0) + (number.significant > 0 ? number.significant : 1) +
         (decimals > 0 ? 1 + decimals : 0);
}

bool IsDateText(const std::string& given) {
  std::string text = given;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-')
    text = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
  if (text.size() != 8 || !IsDigits(text)) return false;
  int year = std::atoi(text.substr(0, 4).c_str());
  int month = std::atoi(text.substr(4, 2).c_str());
  int day = std::atoi(text.substr(6, 2).c_str());
  // February has 29 here so that the leap year test can come last: 20230229 passes the table and
  // is refused by the return below.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month != 2 || day <= 28 || leap;
}

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

std::string Misfit(const FieldInfo& field, const std::string& value) {
  std::string size = std::to_string(value.size());
  std::string room = std::to_string(field.length);
  // These two bytes separate the values and records in the text ImportBatches builds, so a value
  // holding one would be split; the check comes first because it holds for every type.
  if (value.find_first_of("\x1E\x1F") != std::string::npos)
    return "holds the byte 30 or 31, which the batch append cannot carry";
  switch (field.type) {
    case 'C':
      // Bytes are compared, not characters, so a multi-byte character uses up more than one place.
      if (static_cast<int>(value.size()) > field.length) {
        return "is " + size + " bytes long; the field holds " + room;
      }
      return "";
    case 'N': {
      if (IsBlank(value)) return "";
      NumberText number;
      if (!ReadNumberText(value, &number)) return "is not a number";
      const int width = StoredNumberWidth(number, field.decimals);
      // A number that is too wide is reported, not cut: "123.4" needs 6 characters and fails in a
      // field of length 5 with 2 decimals.
      if (width > field.length) {
        return "needs " + std::to_string(width) + " characters; the field holds " + room;
      }
      return "";
    }
    case 'D':
      if (IsBlank(value) || IsDateText(value)) return "";
      return "is not a date (YYYYMMDD or YYYY-MM-DD)";
    case 'L':
      // The length test keeps find from accepting a run of the listed letters such as "Tt".
      // ImportBatches sends a "?" on as a blank.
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

}  // namespace tarnwick::tool
