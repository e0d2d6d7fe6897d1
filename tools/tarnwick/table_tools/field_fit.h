// Whether a text from outside (a CSV value) can be stored in a field as the engine's batch
// append takes it: strictly, never cut. The tool judges what it can before the engine does, so
// that it can say in words why a line is left out, and guesses the fields of a new table by the
// same rules.
#pragma once

#include <string>

#include "table_tools/tool_engine.h"

namespace tarnwick::tool {

// A decimal number as text: an optional sign, digits, an optional point and digits.
struct NumberText {
  bool minus = false;   // a "-" before digits that are not all zero
  int whole = 0;        // digits before the point
  int significant = 0;  // of them, those after the leading zeros
  int fraction = 0;     // digits after the point
};

// True when `text` (blanks around it allowed) is such a number; false for blanks and for
// anything else.
bool ReadNumberText(const std::string& text, NumberText* number);

// The width a number takes once stored with `decimals` decimals: its minus, its whole digits
// (at least one), and the point and decimals.
int StoredNumberWidth(const NumberText& number, int decimals);

// True for a date of a day that exists, as YYYYMMDD or YYYY-MM-DD.
bool IsDateText(const std::string& text);

// True for a text of blanks only (or none): the value that leaves a field blank.
bool IsBlank(const std::string& text);

// Why `value` cannot be stored in `field` as it is, as far as the tool can tell ("is 25 bytes
// long; the field holds 20"); "" when it sees nothing wrong.
std::string Misfit(const FieldInfo& field, const std::string& value);

}  // namespace tarnwick::tool
