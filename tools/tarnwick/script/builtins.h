// The functions of the script language itself, with the number of arguments each takes. The
// parser checks names and counts; the interpreter runs them. The engine's handlers (Tarnwick()
// and the object methods) are not among them: they come from the message table the plug-in
// registers.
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
  kGetAt,
  kCount,
  kAppend,
  kOffset,
  kReadFile,
  kWriteFile,
  kErrorText,
};

struct Builtin {
  BuiltinId id;
  const char* name;  // as documented
  int minArgs;
  int maxArgs;  // -1: any number
};

// The builtin of a lower-case name; nullptr when there is none.
const Builtin* FindBuiltin(std::string_view foldedName);

}  // namespace tarnwick::script
