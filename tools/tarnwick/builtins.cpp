/*
 * Looks up a script function by name with a linear scan of one constant table, so a returned
 * pointer stays valid for the whole run.
 */
#include "builtins.h"

#include <iterator>

namespace tarnwick::script {

namespace {

constexpr Builtin kBuiltins[] = {
    {BuiltinId::kNumToChar, "numToChar", 1, 1, false},
    {BuiltinId::kCharToNum, "charToNum", 1, 1, false},
    {BuiltinId::kLength, "length", 1, 1, false},
    {BuiltinId::kString, "string", 1, 1, false},
    {BuiltinId::kInteger, "integer", 1, 1, false},
    {BuiltinId::kFloat, "float", 1, 1, false},
    {BuiltinId::kChars, "chars", 3, 3, false},
    {BuiltinId::kGetv, "getv", 1, 1, true},
    {BuiltinId::kSetv, "setv", 2, 2, true},
    {BuiltinId::kForget, "forget", 1, 1, true},
    {BuiltinId::kTarnwick, "Tarnwick", 0, -1, false},
};

// Folds only the table's name: "numtochar" finds "numToChar", but a caller passing "numToChar"
// itself gets no match.
bool SameFolded(std::string_view folded, const char* name) {
  size_t i = 0;
  for (; name[i] != 0; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (i >= folded.size() || folded[i] != c) return false;
  }
  // The loop proves only a prefix: "lengths" runs through all of "length" and is refused here.
  return i == folded.size();
}

}  // namespace

const Builtin* FindBuiltin(std::string_view foldedName) {
  for (const Builtin& builtin : kBuiltins) {
    if (SameFolded(foldedName, builtin.name)) return &builtin;
  }
  return nullptr;
}

}  // namespace tarnwick::script
