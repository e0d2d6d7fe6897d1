#include "commands/result.h"

#include <cstring>

#include "commands/host_access.h"
#include "storage/block.h"
#include "storage/engine_variables.h"

namespace tarnwick {

int NumberToText(int32_t n, char* out) noexcept {
  // One digit, as most statuses are, needs no division.
  if (n >= 0 && n <= 9) {
    out[0] = static_cast<char>('0' + n);
    out[1] = 0;
    return 1;
  }
  char digits[kNumberTextSize];
  int count = 0;
  // Work on the magnitude as unsigned so that the most negative number has one too.
  uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int length = 0;
  if (n < 0) out[length++] = '-';
  // The digits were gathered lowest first, so they are copied backwards: -120 collects 0, 2, 1 and
  // comes out as "-120", length 4.
  while (count > 0)
    out[length++] = digits[--count];
  out[length] = 0;
  return length;
}

void SetResultText(EngineCall& call, const char* text, int32_t length) noexcept {
  CommandContext* context = &call.io;
  if (context->result == nullptr && length + 1 <= kResultAreaSize) {
    context->result = context->resultArea;
    context->resultCapacity = kResultAreaSize;
  }
  if (length + 1 > context->resultCapacity) {
    char* block = static_cast<char*>(AllocBytes(static_cast<size_t>(length) + 1));
    if (block == nullptr) {
      // No memory for the answer: the call answers nothing and reports -900.
      ReleaseResult(context);
      SetStatus(kNoMemory);
      return;
    }
    if (context->result != context->resultArea) FreeBlock(context->result);
    context->result = block;
    context->resultCapacity = length + 1;
  }
  std::memmove(context->result, text, static_cast<size_t>(length));
  context->result[length] = 0;
  context->resultLength = length;
}

void SetResultText(EngineCall& call, const char* text) noexcept {
  SetResultText(call, text, static_cast<int32_t>(std::strlen(text)));
}

void AdoptResultBlock(EngineCall& call, char* block, int32_t length) noexcept {
  CommandContext* context = &call.io;
  if (context->result != nullptr && context->result != context->resultArea) {
    FreeBlock(context->result);
  }
  context->result = block;
  context->resultLength = length;
  context->resultCapacity = length + 1;
}

void SetResultNumber(EngineCall& call, int32_t n) noexcept {
  char text[kNumberTextSize];
  int length = NumberToText(n, text);
  SetResultText(call, text, length);
}

void SetStatus(int16_t code) noexcept {
  char text[kNumberTextSize];
  int length = NumberToText(code, text);
  WriteGlobal(EngineGlobal::kErrorFlag, text, length);
}

void FinishCommand(EngineCall& call, int16_t v) noexcept {
  int16_t status = v;
  if (v < 0) status = engine.lastError < 0 ? engine.lastError : static_cast<int16_t>(kFailed);
  SetResultNumber(call, status);
  SetStatus(status);
}

void DirectError(EngineCall& call, int16_t code) noexcept {
  SetResultNumber(call, code);
  SetStatus(code);
}

}  // namespace tarnwick
