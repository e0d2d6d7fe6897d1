// The functions a script can call, with the number of arguments each takes. The parser checks
// names and counts; the interpreter runs them.
#pragma once

#include <string_view>

namespace tarnwick::script {

enum class BuiltinId {
  kNumToChar,
  kCharToNum,
  kLength,
  kString,
  kInteger,
  kFloat,
  kChars,
  kGetv,
  kSetv,
  kForget,
  kTarnwick
};

struct Builtin {
  BuiltinId id;
  const char* name;  // as documented
  int minArgs;
  int maxArgs;    // -1: any number
  bool isMethod;  // an instance method of a Tarnwick object
};

// The builtin of a lower-case name; nullptr when there is none.
const Builtin* FindBuiltin(std::string_view foldedName);

}  // namespace tarnwick::script
