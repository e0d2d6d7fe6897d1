/*
 * Holds the table of the language's own functions and finds an entry by its lower-case name.
 */
#include "script/builtins.h"

#include <iterator>

namespace tarnwick::script {

namespace {

constexpr Builtin kBuiltins[] = {
    {BuiltinId::kNumToChar, "numToChar", 1, 1}, {BuiltinId::kCharToNum, "charToNum", 1, 1},
    {BuiltinId::kLength, "length", 1, 1},       {BuiltinId::kString, "string", 1, 1},
    {BuiltinId::kInteger, "integer", 1, 1},     {BuiltinId::kFloat, "float", 1, 1},
    {BuiltinId::kChars, "chars", 3, 3},         {BuiltinId::kGetAt, "getAt", 2, 2},
    {BuiltinId::kCount, "count", 1, 1},         {BuiltinId::kAppend, "append", 2, 2},
    {BuiltinId::kOffset, "offset", 2, 2},       {BuiltinId::kReadFile, "readFile", 1, 1},
    {BuiltinId::kWriteFile, "writeFile", 2, 2}, {BuiltinId::kErrorText, "errorText", 0, 1},
};

// Only the table's name is folded, so "numtochar" matches "numToChar" but "numToChar" itself would
// not. The final length test refuses "charsx" for "chars".
bool SameFolded(std::string_view folded, const char* name) {
  size_t i = 0;
  for (; name[i] != 0; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (i >= folded.size() || folded[i] != c) return false;
  }
  return i == folded.size();
}

}  // namespace

// The pointer leads into the constant table and stays valid for the whole run, so a parsed
// expression can keep it.
const Builtin* FindBuiltin(std::string_view foldedName) {
  for (const Builtin& builtin : kBuiltins) {
    if (SameFolded(foldedName, builtin.name)) return &builtin;
  }
  return nullptr;
}

}  // namespace tarnwick::script
