/*
 * Reads a call's arguments by position and gives them as text, length or number. The numeric
 * readers go through ArgumentText, so a missing argument reaches ParseLong as an empty text and
 * reads as 0. Two helpers stand apart: one trims field text in place, the other obtains a work
 * buffer.
 */
#include "commands/arguments.h"

#include <cstring>

#include "storage/block.h"

namespace tarnwick {

int16_t ArgumentCount(const EngineCall& call) noexcept {
  return call.io.argCount;
}

char* ArgumentText(EngineCall& call, int position) noexcept {
  CommandContext& context = call.io;
  if (position < 1 || position > context.argCount || position > kMaxArguments ||
      context.args[position - 1] == nullptr) {
    // A writable empty text: commands may upper-case an argument in place.
    context.emptyArgument[0] = 0;
    context.emptyArgument[1] = 0;
    // Missing arguments of one call share this buffer, so a write through one pointer shows
    // through the others.
    return context.emptyArgument;
  }
  return context.args[position - 1];
}

int32_t ArgumentLength(const EngineCall& call, int position) noexcept {
  const CommandContext& context = call.io;
  if (position < 1 || position > context.argCount || position > kMaxArguments ||
      context.args[position - 1] == nullptr) {
    return 0;
  }
  return context.argLength[position - 1];
}

int32_t ParseLong(const char* text) noexcept {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
    ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t value = 0;
  while (*text >= '0' && *text <= '9')
    value = value * 10u + static_cast<uint32_t>(*text++ - '0');
  // Unsigned arithmetic keeps overflow defined: 4294967297 reads as 1, and -2147483648 comes out
  // exact.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

int32_t ArgumentLong(EngineCall& call, int position) noexcept {
  return ParseLong(ArgumentText(call, position));
}

int16_t ArgumentShort(EngineCall& call, int position) noexcept {
  // 40000 comes back as -25536.
  return static_cast<int16_t>(static_cast<uint16_t>(ArgumentLong(call, position)));
}

void TrimFieldText(char* text, char type) noexcept {
  if (type == 'C') {
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ')
      text[--length] = 0;
  } else if (type == 'N') {
    size_t skip = 0;
    while (text[skip] == ' ')
      ++skip;
    // The ranges can overlap, hence memmove; the extra byte carries the NUL along.
    if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
  }
}

char* AllocLargestBuffer(int32_t* size) noexcept {
  int32_t tryingSize = 32767;
  while (tryingSize > 0) {
    char* buffer = static_cast<char*>(AllocBytes(static_cast<size_t>(tryingSize)));
    if (buffer != nullptr) {
      *size = tryingSize;
      return buffer;
    }
    // From 32767 the sizes step down to 2047, then halve through 1023 to 1 and 0, which ends the
    // loop.
    tryingSize = tryingSize >= 2048 ? tryingSize - 1024 : tryingSize / 2;
  }
  *size = 0;
  return nullptr;
}

}  // namespace tarnwick
