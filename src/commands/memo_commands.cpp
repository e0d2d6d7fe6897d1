#include "commands/memo_commands.h"

#include <cstring>

#include "commands/arguments.h"
#include "commands/result.h"
#include "storage/block.h"
#include "storage/engine_variables.h"
#include "table/field_access.h"
#include "table/memo_compaction.h"
#include "table/memo_file.h"
#include "table/record_storage.h"

namespace tarnwick {

namespace {

// Flags are read on their first character only, in either letter case.
bool IsFlag(const char* text, char letter) {
  return text[0] == letter || text[0] == letter + ('a' - 'A');
}

// The memo field named by argument 2, or -1 after answering -4 (no such field) or -610 (not a
// memo field).
int16_t MemoFieldArgument(EngineCall& call) {
  const int16_t field = FindField(ArgumentText(call, 2));
  if (field < 0) {
    DirectError(call, kFieldNotFound);
    return -1;
  }
  if (FieldType(field) != 'M') {
    DirectError(call, kNotMemoField);
    return -1;
  }
  return field;
}

// Commands 24 and 25 work on the current record: without one they answer -5.
bool HasCurrentRecord(EngineCall& call) {
  if (CurrentRecordNumber() > 0) return true;
  DirectError(call, kNoCurrentRecord);
  return false;
}

// A work buffer that cannot be had answers -1, as a memo read that recorded no code does.
int16_t ReadFailureStatus() {
  if (engine.lastError == kNoMemory || engine.lastError >= 0) return kFailed;
  return engine.lastError;
}

}  // namespace

int32_t CurrentMemoText(int16_t field, char** text) noexcept {
  const int32_t length = ReadWholeMemo(field, CurrentRecordNumber(), text);
  return length < 0 ? ReadFailureStatus() : length;
}

void CmdReadMemo(EngineCall& call) noexcept {
  if (!HasCurrentRecord(call)) return;
  const int16_t field = MemoFieldArgument(call);
  if (field < 0) return;
  char* text = nullptr;
  const int32_t length = CurrentMemoText(field, &text);
  if (length < 0) {
    // No work buffer answers the empty text; any other failure its code.
    if (length == kFailed && engine.lastError == kNoMemory) {
      SetResultText(call, "");
      SetStatus(kFailed);
    } else {
      DirectError(call, static_cast<int16_t>(length));
    }
    return;
  }
  if (ArgumentCount(call) >= 3) {
    int16_t code = kSuccess;
    if (!IsFlag(ArgumentText(call, 3), 'D')) {
      code = kTooFewArguments;
    } else if (ArgumentCount(call) >= 4) {  // a flag without a key changes nothing
      code = CipherText(text, ArgumentText(call, 4), 0);
    }
    if (code < 0) {
      FreeBlock(text);
      DirectError(call, code);
      return;
    }
  }
  SetStatus(kSuccess);
  SetResultText(call, text, length);
  FreeBlock(text);
}

void CmdWriteMemo(EngineCall& call) noexcept {
  if (!HasCurrentRecord(call)) return;
  const int16_t field = MemoFieldArgument(call);
  if (field < 0) return;
  char* text = ArgumentText(call, 3);
  // The length is taken before enciphering: a byte that enciphers to zero stays in the memo.
  const auto length = static_cast<int32_t>(std::strlen(text));
  if (ArgumentCount(call) >= 4) {
    int16_t code = kSuccess;
    if (!IsFlag(ArgumentText(call, 4), 'E')) {
      code = kTooFewArguments;
    } else if (ArgumentCount(call) >= 5) {
      code = CipherText(text, ArgumentText(call, 5), 1);
    }
    if (code < 0) {
      DirectError(call, code);
      return;
    }
  }
  // Result and status are the length written (1 for an empty text, stored as one blank).
  const int32_t written = WriteMemo(field, CurrentRecordNumber(), text, length);
  FinishCommand(call, static_cast<int16_t>(written));
}

void CmdSearchMemo(EngineCall& call) noexcept {
  const int16_t field = MemoFieldArgument(call);
  if (field < 0) return;
  const int16_t v = SearchMemo(field, ArgumentText(call, 3));
  if (v < 0) {
    DirectError(call, ReadFailureStatus());
    return;
  }
  // Found (0) or not (3): either way the search itself succeeded.
  SetStatus(kSuccess);
  SetResultNumber(call, v);
}

void CmdCompactMemo(EngineCall& call) noexcept {
  bool measureOnly = false;
  if (ArgumentCount(call) >= 2 && ArgumentText(call, 2)[0] != 0) {
    if (!IsFlag(ArgumentText(call, 2), 'S')) {
      DirectError(call, kTooFewArguments);
      return;
    }
    measureOnly = true;
  }
  MemoSizes sizes;
  const int16_t v = measureOnly ? MeasureMemo(&sizes) : CompactMemo(&sizes);
  if (v < 0) {
    FinishCommand(call, v);
    return;
  }
  // "BEFORE,AFTER": the memo file's size now (before the compaction) and after it.
  char text[2 * kNumberTextSize];
  int length = NumberToText(sizes.before, text);
  text[length++] = ',';
  length += NumberToText(sizes.after, text + length);
  SetStatus(kSuccess);
  SetResultText(call, text, length);
}

}  // namespace tarnwick
