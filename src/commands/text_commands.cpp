#include "commands/text_commands.h"

#include "commands/arguments.h"
#include "commands/result.h"
#include "commands/host_access.h"
#include "storage/block.h"
#include "storage/engine_variables.h"
#include "util/collation.h"

namespace tarnwick {

namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;
// The converted text holds at most this many characters.
constexpr int32_t kConvertedLimit = 32766;

// Ends a text command that changed its argument in place.
void AnswerText(EngineCall& call, const char* text) {
  SetStatus(kSuccess);
  SetResultText(call, text);
}

}  // namespace

// Mode "M" turns LF into CR and drops CR; every other mode ("W", the default "A") turns each
// CR into CR LF and drops LF, so that a text with either convention comes out with CR LF.
void CmdConvertLineEnds(EngineCall& call) noexcept {
  char mode = ArgumentCount(call) >= 3 ? ArgumentText(call, 3)[0] : 'A';
  if (mode >= 'a' && mode <= 'z') mode = static_cast<char>(mode - 32);
  int32_t size = 0;
  char* buffer = AllocLargestBuffer(&size);
  if (buffer == nullptr) {
    DirectError(call, kFailed);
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
  for (const char* p = ArgumentText(call, 2); *p != 0 && !tooLong; ++p) {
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
    DirectError(call, kTextTooLong);
  } else {
    SetStatus(kSuccess);
    SetResultText(call, buffer, length);
  }
  FreeBlock(buffer);
}

void CmdTranslateText(EngineCall& call) noexcept {
  char* text = ArgumentText(call, 2);
  TranslateText(text, ArgumentText(call, 3), ArgumentLength(call, 3));
  AnswerText(call, text);
}

void CmdUpperText(EngineCall& call) noexcept {
  char* text = ArgumentText(call, 2);
  UpperText(text);
  AnswerText(call, text);
}

void CmdLowerText(EngineCall& call) noexcept {
  char* text = ArgumentText(call, 2);
  LowerText(text);
  AnswerText(call, text);
}

// Leaves gDBErrorFlag as it was: a script reads the status of its last command with it.
void CmdGetHostGlobal(EngineCall& call) noexcept {
  HostText text;
  ReadGlobal(ArgumentText(call, 2), &text);
  SetResultText(call, text.data(), text.length());
}

void CmdSetHostGlobal(EngineCall& call) noexcept {
  WriteGlobal(ArgumentText(call, 2), ArgumentText(call, 3));
  SetStatus(kSuccess);
  SetResultNumber(call, kSuccess);
}

}  // namespace tarnwick
