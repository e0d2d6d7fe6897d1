/*
 * Builds the explanation of the last error piece by piece in a fixed buffer, then formats it as
 * one line. RecordCause has to come first: it sets the code and empties the text, and the Add
 * functions append in the order they are called. They reach the record through engine.cause and
 * act only while its code is non-zero and equals engine.lastError. DescribeError works from the
 * cause it is handed instead.
 */
#include "storage/error_cause.h"

#include <cstdio>
#include <cstring>

#include "platform/platform_files.h"
#include "storage/block.h"
#include "storage/engine_variables.h"
#include "util/status_meanings.h"

namespace tarnwick {

namespace {

// The cause recorded in this call, or nullptr when the last error has none.
ErrorCause* Current() noexcept {
  ErrorCause* cause = engine.cause;
  return cause != nullptr && cause->code != 0 && cause->code == engine.lastError ? cause : nullptr;
}

void Append(ErrorCause& cause, const char* text, int32_t length) noexcept {
  // One byte stays reserved for the terminator: at length 470 of 480, room is 9 and a longer text
  // is cut to that.
  const int32_t room = kCauseTextSize - 1 - cause.length;
  if (length > room) length = room;
  if (length <= 0) return;
  std::memcpy(cause.text + cause.length, text, static_cast<size_t>(length));
  cause.length += length;
  cause.text[cause.length] = 0;
}

}  // namespace

int16_t RecordCause(int16_t code, const char* words) noexcept {
  engine.lastError = code;
  // Without a state record (the engine's functions run by themselves) there is no cause.
  if (engine.cause == nullptr) return code;
  ErrorCause& cause = *engine.cause;
  cause.code = code;
  cause.systemError = 0;
  cause.length = 0;
  cause.text[0] = 0;
  Append(cause, words, static_cast<int32_t>(std::strlen(words)));
  return code;
}

void AddCauseWords(const char* words) noexcept {
  ErrorCause* cause = Current();
  if (cause != nullptr) Append(*cause, words, static_cast<int32_t>(std::strlen(words)));
}

void AddCauseQuoted(const char* text, int32_t length) noexcept {
  ErrorCause* cause = Current();
  if (cause == nullptr || text == nullptr) return;
  const bool cut = length > kCauseSubjectSize;
  if (cut) length = kCauseSubjectSize;
  Append(*cause, " \"", 2);
  Append(*cause, text, length);
  Append(*cause, cut ? "...\"" : "\"", cut ? 4 : 1);
}

void AddCauseQuoted(const char* text) noexcept {
  // The bound exceeds kCauseSubjectSize, so a long text still measures as too long and gets its
  // "...".
  if (text != nullptr) AddCauseQuoted(text, static_cast<int32_t>(strnlen(text, kCauseTextSize)));
}

void AddCauseSystemError(int32_t number) noexcept {
  ErrorCause* cause = Current();
  if (cause != nullptr) cause->systemError = number;
}

int16_t RecordFileCause(int16_t code, const char* words, const char* path) noexcept {
  // Taken before anything else runs, so that no later step can replace the failed call's number.
  const int32_t number = platform::LastFailure();
  RecordCause(code, words);
  AddCauseQuoted(path);
  AddCauseSystemError(number);
  return code;
}

const ErrorCause* CauseOf(int16_t code) noexcept {
  const ErrorCause* cause = engine.cause;
  // Compares with the code asked for, not with engine.lastError as Current does.
  return cause != nullptr && code < 0 && cause->code == code ? cause : nullptr;
}

int32_t DescribeError(int16_t code, const ErrorCause* cause, char* out, int32_t size) noexcept {
  if (size <= 0) return 0;
  out[0] = 0;
  if (code >= 0) return 0;
  int written = 0;
  if (cause != nullptr && cause->code == code) {
    char system[256] = {};
    if (cause->systemError != 0) platform::FailureText(cause->systemError, system, sizeof system);
    written = std::snprintf(out, static_cast<size_t>(size), "%d: %s%s%s", code, cause->text,
                            system[0] != 0 ? ": " : "", system);
  } else {
    const char* meaning = StatusMeaning(code);
    written = std::snprintf(out, static_cast<size_t>(size), "%d%s%s", code,
                            meaning[0] != 0 ? ": " : "", meaning);
  }
  if (written < 0) written = 0;
  // snprintf answers the full length even when it cuts: a 45-character line with size 20 gives 45,
  // and 19 is returned.
  return written < size ? written : size - 1;
}

void ClearCause() noexcept {
  // A zero code is enough to disable the cause; the old text stays until RecordCause empties it.
  if (engine.cause != nullptr) engine.cause->code = 0;
  platform::ClearFailure();
}

}  // namespace tarnwick
