#include "commands/field_commands.h"

#include <cstring>

#include "commands/arguments.h"
#include "commands/result.h"
#include "storage/block.h"
#include "storage/engine_variables.h"
#include "table/field_access.h"
#include "table/record_storage.h"
#include "table/table_slot.h"

namespace tarnwick {

namespace {

constexpr char kCR = 13;

bool IsDecryptFlag(const char* text) {
  return text[0] == 'D' || text[0] == 'd';
}

// The value of field f of the current record, trimmed by type, optionally decrypted with the
// key of argument 4 when argument 3 asks for it.
void AnswerFieldValue(EngineCall& call, int16_t field) {
  if (field < 0) {
    DirectError(call, kFieldNotFound);
    return;
  }
  char text[kFieldTextSize];
  if (FieldText(field, text) == nullptr) {
    DirectError(call, kFieldNotFound);
    return;
  }
  TrimFieldText(text, FieldType(field));
  if (ArgumentCount(call) >= 3) {
    if (!IsDecryptFlag(ArgumentText(call, 3))) {
      DirectError(call, kTooFewArguments);
      return;
    }
    // A flag without a key changes nothing.
    if (ArgumentCount(call) >= 4) {
      int16_t code = CipherText(text, ArgumentText(call, 4), 0);
      if (code < 0) {
        DirectError(call, code);
        return;
      }
    }
  }
  SetStatus(kSuccess);
  SetResultText(call, text);
}

// Fields are read from the current record: without one the command answers -5.
bool HasCurrentRecord(EngineCall& call) {
  if (CurrentRecordNumber() > 0) return true;
  DirectError(call, kNoCurrentRecord);
  return false;
}

void CipherCommand(EngineCall& call, int16_t mode) {
  char* text = ArgumentText(call, 2);
  int16_t code = CipherText(text, ArgumentText(call, 3), mode);
  if (code < 0) {
    DirectError(call, code);
    return;
  }
  SetStatus(kSuccess);
  SetResultText(call, text);
}

// Appends the decimal text of n.
char* PutNumber(char* out, int32_t n) {
  return out + NumberToText(n, out);
}

}  // namespace

void CmdFieldByName(EngineCall& call) noexcept {
  if (!HasCurrentRecord(call)) return;
  AnswerFieldValue(call, FindField(ArgumentText(call, 2)));
}

void CmdFieldByNumber(EngineCall& call) noexcept {
  if (!HasCurrentRecord(call)) return;
  AnswerFieldValue(call, FieldIndexOfNumber(ArgumentShort(call, 2)));
}

void CmdGetStructure(EngineCall& call) noexcept {
  TableSlot* table = CurrentTable();
  if (table == nullptr) {
    DirectError(call, kNoCurrentTable);
    return;
  }
  // Per field at most: 10 name characters, 3 commas, the type, two 3-digit numbers, a CR.
  constexpr size_t kLineSize = 10 + 3 + 1 + 3 + 3 + 1;
  auto* text = static_cast<char*>(
      AllocBytes(kNumberTextSize + 1 + static_cast<size_t>(table->fieldCount) * kLineSize));
  if (text == nullptr) {
    DirectError(call, kNoMemory);
    return;
  }
  char* out = PutNumber(text, table->fieldCount);
  *out++ = kCR;
  for (int16_t i = 0; i < table->fieldCount; ++i) {
    const FieldDescriptor& field = table->fields[i];
    size_t nameLength = strnlen(field.name, 10);
    std::memcpy(out, field.name, nameLength);
    out += nameLength;
    *out++ = ',';
    *out++ = field.type;
    *out++ = ',';
    out = PutNumber(out, field.length);
    *out++ = ',';
    out = PutNumber(out, field.decimals);
    *out++ = kCR;
  }
  SetStatus(kSuccess);
  SetResultText(call, text, static_cast<int32_t>(out - text));
  FreeBlock(text);
}

void CmdEncryptText(EngineCall& call) noexcept {
  CipherCommand(call, 1);
}

void CmdDecryptText(EngineCall& call) noexcept {
  CipherCommand(call, 0);
}

}  // namespace tarnwick
