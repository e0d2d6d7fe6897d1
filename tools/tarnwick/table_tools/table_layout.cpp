/*
 * Converts between the text form of a new table's fields and a list of FieldInfo. ParseLayout cuts
 * the text at semicolons and each piece at commas. LayoutText and CreateDefinitions go the other
 * way through the same Definition and differ only in what they put between fields, a semicolon or
 * a comma.
 */
#include "table_tools/table_layout.h"

#include <cstdlib>

namespace tarnwick::tool {

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  // Empty pieces are kept: A,,B gives three parts and an empty text gives one empty part, so the
  // result always has a first element.
  for (size_t from = 0;;) {
    size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string::npos ? at : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// One field's definition: its parts, and the comma-joined form for command 33.
std::string Definition(const FieldInfo& field) {
  std::string text = field.name + "," + field.type;
  if (field.type == 'C' || field.type == 'N') text += "," + std::to_string(field.length);
  if (field.type == 'N') text += "," + std::to_string(field.decimals);
  return text;
}

}  // namespace

bool ParseLayout(const std::string& layout, std::vector<FieldInfo>* fields, std::string* error) {
  fields->clear();
  for (const std::string& one : Split(layout, ';')) {
    // Passes over the empty piece that a trailing semicolon leaves.
    if (one.empty()) continue;
    std::vector<std::string> parts = Split(one, ',');
    const std::string typeText = parts.size() > 1 ? parts[1] : std::string();
    // Clearing bit 0x20 upper-cases a letter, so n is taken as N. A type that is not exactly one
    // character becomes 0 and is refused below.
    const char type = typeText.size() == 1 ? static_cast<char>(typeText[0] & ~0x20) : 0;
    if (type == 0 || std::string("CNDLM").find(type) == std::string::npos) {
      *error = "'" + one + "': the type must be C, N, D, L or M";
      return false;
    }
    // AGE,N,3 becomes AGE,N,3,0 here, while AGE,N has only two parts, gets no default and fails
    // the length check.
    if (type == 'N' && parts.size() == 3) parts.push_back("0");
    const size_t wanted = type == 'C' ? 3 : type == 'N' ? 4 : 2;
    if (parts.size() < wanted) {
      *error = "'" + one + "': a " + std::string(1, type) + " field needs a length";
      return false;
    }
    // Anything after the parts the type takes (the 8 of "BORN,D,8") is dropped: D, L and M
    // have their fixed lengths.
    FieldInfo field;
    field.name = parts[0];
    field.type = type;
    field.length = wanted > 2 ? std::atoi(parts[2].c_str()) : 0;
    field.decimals = wanted > 3 ? std::atoi(parts[3].c_str()) : 0;
    fields->push_back(field);
  }
  if (fields->empty()) *error = "no field definitions";
  return !fields->empty();
}

std::string LayoutText(const std::vector<FieldInfo>& fields) {
  std::string text;
  for (const FieldInfo& field : fields)
    text += (text.empty() ? "" : ";") + Definition(field);
  return text;
}

std::string CreateCount(const std::vector<FieldInfo>& fields) {
  return std::to_string(fields.size());
}

std::string CreateDefinitions(const std::vector<FieldInfo>& fields) {
  std::string text;
  for (const FieldInfo& field : fields)
    text += (text.empty() ? "" : ",") + Definition(field);
  return text;
}

}  // namespace tarnwick::tool
