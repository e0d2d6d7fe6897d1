/*
 * Turns a CSV column into a table field. One pass over the values clears the flag of each type
 * that a value rules out and gathers the widths; the type is then picked from the flags that are
 * left. Names are made separately, and a new one differs from the others only if the caller passes
 * all those already used.
 */
#include "table_tools/column_guess.h"

#include <algorithm>

#include "table_tools/field_fit.h"

namespace tarnwick::tool {

namespace {

constexpr size_t kNameLength = 10;
constexpr int kWidestCharacter = 254;
constexpr int kWidestNumber = 19;

bool IsNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsLogical(const std::string& value) {
  return value.size() == 1 && std::string("TtFfYyNn?").find(value[0]) != std::string::npos;
}

// A number an N field keeps as given: no leading zero before another whole digit.
bool IsPlainNumber(const std::string& value, NumberText* number) {
  if (!ReadNumberText(value, number)) return false;
  return number->whole <= 1 || number->significant == number->whole;
}

}  // namespace

std::string FieldNameOf(const std::string& header, size_t column,
                        const std::vector<std::string>& taken) {
  std::string name;
  for (char c : header) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (IsNameByte(c)) {
      name.push_back(c);
    } else if (!name.empty() && name.back() != '_') {
      // A run of other bytes before the first usable one is dropped, not turned into "_". "Unit
      // price (EUR)" becomes UNIT_PRICE_EUR here and is cut to UNIT_PRICE below.
      name.push_back('_');
    }
  }
  while (!name.empty() && name.back() == '_')
    name.pop_back();
  if (name.empty()) {
    name = "FIELD" + std::to_string(column + 1);
  } else if (name[0] < 'A' || name[0] > 'Z') {
    name = "F" + name;
  }
  name = name.substr(0, kNameLength);
  const std::string base = name;
  // Each try starts from base, so suffixes never pile up, and the suffix takes its room from the
  // end: CUSTOMERNA becomes CUSTOMER_2, and later CUSTOME_10.
  for (int suffix = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++suffix) {
    const std::string end = "_" + std::to_string(suffix);
    name = base.substr(0, kNameLength - end.size()) + end;
  }
  return name;
}

FieldInfo GuessField(const std::string& name, const std::vector<const std::string*>& values) {
  bool any = false, logical = true, date = true, number = true;
  size_t longest = 0;
  int wholeWidth = 0, decimals = 0;
  for (const std::string* value : values) {
    longest = std::max(longest, value->size());
    if (IsBlank(*value)) continue;
    any = true;
    logical = logical && IsLogical(*value);
    date = date && IsDateText(*value);
    NumberText read;
    if (number && IsPlainNumber(*value, &read)) {
      wholeWidth = std::max(wholeWidth, StoredNumberWidth(read, 0));
      decimals = std::max(decimals, read.fraction);
    } else {
      number = false;
    }
  }
  FieldInfo field;
  field.name = name;
  // The widest whole part and the most decimals may come from different values: 12.25 and 3.125
  // need 2 + 1 + 3 = 6 places.
  const int numberWidth = wholeWidth + (decimals > 0 ? 1 + decimals : 0);
  // The order matters: 20240131 reads as a date and as a number, and the date wins. Without any, a
  // column of blanks would pass as logical, since no value cleared its flag.
  if (any && logical) {
    field.type = 'L';
  } else if (any && date) {
    field.type = 'D';
  } else if (any && number && numberWidth <= kWidestNumber) {
    field.type = 'N';
    field.length = numberWidth;
    field.decimals = decimals;
  } else if (static_cast<int>(longest) > kWidestCharacter) {
    field.type = 'M';
  } else {
    field.type = 'C';
    field.length = std::max(1, static_cast<int>(longest));
  }
  return field;
}

}  // namespace tarnwick::tool
