/*
 * Turns status numbers into text by scanning a constant table, and reads such numbers back from
 * text.
 */
#include "common/status_meanings.h"

#include <cstdlib>
#include <string>

namespace tarnwick::script {

namespace {

struct StatusMeaningEntry {
  int code;
  const char* meaning;
};

constexpr StatusMeaningEntry kMeanings[] = {
#include "status_meanings.inc"
};

}  // namespace

std::string_view StatusMeaning(int code) {
  for (const StatusMeaningEntry& entry : kMeanings) {
    if (entry.code == code) return entry.meaning;
  }
  return {};
}

bool ParseStatus(std::string_view text, int* code) {
  std::string copy(text);
  if (copy.empty()) return false;
  char* end = nullptr;
  long value = std::strtol(copy.c_str(), &end, 10);
  // Leading blanks pass but trailing ones do not: " 12" gives 12, "12 " fails. On failure *code
  // stays unwritten.
  if (end == copy.c_str() || *end != 0 || value < -32768 || value > 2147483647L) return false;
  *code = static_cast<int>(value);
  return true;
}

std::vector<std::string> ErrorTextCall(int code) {
  return {"1003", std::to_string(code)};
}

// The engine's line is used only for a negative code; otherwise, or when it is empty, the status
// is described.
std::string FailureLine(int code, const std::string& engineLine) {
  return code < 0 && !engineLine.empty() ? engineLine : DescribeStatus(code);
}

std::string DescribeStatus(int code) {
  std::string_view meaning = StatusMeaning(code);
  std::string text = std::to_string(code);
  // An unlisted code yields the bare number, without a colon.
  if (!meaning.empty()) text.append(": ").append(meaning);
  return text;
}

}  // namespace tarnwick::script
