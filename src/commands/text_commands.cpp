#include "commands/text_commands.h"

#include "commands/arguments.h"
#include "commands/result.h"
#include "storage/engine_variables.h"
#include "host/host_globals.h"
#include "storage/block.h"
#include "util/collation.h"

namespace tarnwick {

namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;
// The converted text holds at most this many characters.
constexpr int32_t kConvertedLimit = 32766;

// Ends a text command that changed its argument in place.
void AnswerText(const char* text) {
  SetStatus(kSuccess);
  SetResultText(text);
}

}  // namespace

// Mode "M" turns LF into CR and drops CR; every other mode ("W", the default "A") turns each
// CR into CR LF and drops LF, so that a text with either convention comes out with CR LF.
void CmdConvertLineEnds() noexcept {
  char mode = ArgumentCount() >= 3 ? ArgumentText(3)[0] : 'A';
  if (mode >= 'a' && mode <= 'z') mode = static_cast<char>(mode - 32);
  int32_t size = 0;
  char* buffer = AllocLargestBuffer(&size);
  if (buffer == nullptr) {
    DirectError(kFailed);
    return;
  }
  const int32_t limit = size < kConvertedLimit ? size : kConvertedLimit;
  int32_t length = 0;
  bool tooLong = false;
  auto put = [&](char c) {
    if (length + 1 >= limit) {
      tooLong = true;
      return;
    }
    buffer[length++] = c;
  };
  for (const char* p = ArgumentText(2); *p != 0 && !tooLong; ++p) {
    if (*p != kCR && *p != kLF) {
      put(*p);
    } else if (mode == 'M') {
      if (*p == kLF) put(kCR);
    } else if (*p == kCR) {
      put(kCR);
      put(kLF);
    }
  }
  if (tooLong) {
    DirectError(kTextTooLong);
  } else {
    SetStatus(kSuccess);
    SetResultText(buffer, length);
  }
  FreeBlock(buffer);
}

void CmdTranslateText() noexcept {
  char* text = ArgumentText(2);
  TranslateText(text, ArgumentText(3), ArgumentLength(3));
  AnswerText(text);
}

void CmdUpperText() noexcept {
  char* text = ArgumentText(2);
  UpperText(text);
  AnswerText(text);
}

void CmdLowerText() noexcept {
  char* text = ArgumentText(2);
  LowerText(text);
  AnswerText(text);
}

// Leaves gDBErrorFlag as it was: a script reads the status of its last command with it.
void CmdGetHostGlobal() noexcept {
  HostText text;
  ReadHostGlobal(ArgumentText(2), &text);
  SetResultText(text.data(), text.length());
}

void CmdSetHostGlobal() noexcept {
  WriteHostGlobal(ArgumentText(2), ArgumentText(3));
  SetStatus(kSuccess);
  SetResultNumber(kSuccess);
}

}  // namespace tarnwick
