#include "commands/record_text_commands.h"

#include <cstring>

#include "commands/arguments.h"
#include "commands/memo_commands.h"
#include "commands/result.h"
#include "commands/host_access.h"
#include "storage/block.h"
#include "storage/engine_variables.h"
#include "table/field_access.h"
#include "table/memo_file.h"
#include "table/record_storage.h"
#include "table/table_slot.h"

namespace tarnwick {

namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr int kFieldNameLength = 10;
// Field values never exceed 255 bytes; a longer value text stores the same as its first 256.
constexpr size_t kValueSize = 257;

// True when the comma-separated list holds an item equal to the field's stored name.
bool IsListed(const char* list, const char* name) {
  const size_t nameLength = std::strlen(name);
  while (*list != 0) {
    const char* end = std::strchr(list, ',');
    const size_t length = end == nullptr ? std::strlen(list) : static_cast<size_t>(end - list);
    if (length == nameLength && length > 0 && std::memcmp(list, name, length) == 0) return true;
    if (end == nullptr) break;
    list = end + 1;
  }
  return false;
}

// A field's value text as the record commands show it: its bytes trimmed by type.
void TrimmedFieldText(int16_t field, char* out) {
  FieldText(field, out);
  TrimFieldText(out, FieldType(field));
}

// Stores a value text into a field of the record buffer: "C", "D" and "N" fields take the text,
// "L" fields true for a text beginning with Y, y, T or t and false otherwise; other types are
// left as they are. A value the field rejects (an impossible date) is not reported.
void StoreValue(int16_t field, const char* value) {
  switch (FieldType(field)) {
    case 'C':
    case 'D':
    case 'N':
      PutFieldValue(field, value);
      break;
    case 'L':
      PutLogicalValue(field, std::strchr("YyTt", value[0]) != nullptr && value[0] != 0);
      break;
    default:
      break;
  }
}

// The globals form of command 28: one host global per field, named after it; a memo field's
// global holds its whole memo text.
void GetRecordIntoGlobals(EngineCall& call, bool decrypt) {
  const int16_t count = FieldCount();
  const bool haveKey = ArgumentCount(call) >= 4;
  char value[kValueSize + 1];
  for (int16_t i = 0; i < count; ++i) {
    const FieldDescriptor* field = FieldInfo(i);
    char* text = value;
    char* memo = nullptr;
    int32_t length;
    if (field->type == 'M') {
      length = CurrentMemoText(i, &memo);
      if (length < 0) {
        DirectError(call, static_cast<int16_t>(length));
        return;
      }
      text = memo;
    } else {
      TrimmedFieldText(i, value);
      length = static_cast<int32_t>(std::strlen(value));
    }
    // Fields are decrypted only when the call names them and gives a key.
    if (decrypt && haveKey && IsListed(ArgumentText(call, 3), field->name)) {
      int16_t code = CipherText(text, ArgumentText(call, 4), 0);
      if (code < 0) {
        FreeBlock(memo);
        DirectError(call, code);
        return;
      }
    }
    WriteGlobal(field->name, text, length);
    FreeBlock(memo);
  }
  SetStatus(kSuccess);
  SetResultText(call, "0");
}

// The record text: number, CR, Y or N, CR, then name,type[,value] CR per field (no value for
// memo fields).
void AnswerRecordText(EngineCall& call, TableSlot* table) {
  const size_t perField = kFieldNameLength + 3 + kValueSize + 1;
  const size_t size = kNumberTextSize + 3 + static_cast<size_t>(table->fieldCount) * perField;
  auto* text = static_cast<char*>(AllocBytes(size));
  if (text == nullptr) {
    DirectError(call, kNoMemory);
    return;
  }
  char* out = text + NumberToText(CurrentRecordNumber(), text);
  *out++ = kCR;
  *out++ = IsDeleted() == 1 ? 'Y' : 'N';
  *out++ = kCR;
  char value[kValueSize + 1];
  for (int16_t i = 0; i < table->fieldCount; ++i) {
    const FieldDescriptor& field = table->fields[i];
    size_t nameLength = strnlen(field.name, kFieldNameLength);
    std::memcpy(out, field.name, nameLength);
    out += nameLength;
    *out++ = ',';
    *out++ = field.type;
    if (field.type != 'M') {
      *out++ = ',';
      TrimmedFieldText(i, value);
      size_t valueLength = std::strlen(value);
      std::memcpy(out, value, valueLength);
      out += valueLength;
    }
    *out++ = kCR;
  }
  SetStatus(kSuccess);
  SetResultText(call, text, static_cast<int32_t>(out - text));
  FreeBlock(text);
}

// The host global named after a field, enciphered with the key of argument 5 when the field
// is listed in argument 4. 0, or the cipher's negative code.
int16_t ReadFieldGlobal(EngineCall& call, const FieldDescriptor* field, bool encrypt,
                        HostText* value) {
  ReadGlobal(field->name, value);
  if (!encrypt || !IsListed(ArgumentText(call, 4), field->name)) return kSuccess;
  return CipherText(value->data(), ArgumentText(call, 5), 1);
}

// The globals form of command 30: each field takes the host global named after it; memo
// fields, once the record is written, take theirs as their memo text.
void PutRecordFromGlobals(EngineCall& call, int32_t n, bool encrypt) {
  const int16_t count = FieldCount();
  HostText value;
  for (int16_t i = 0; i < count; ++i) {
    const FieldDescriptor* field = FieldInfo(i);
    if (field->type == 'M') continue;
    int16_t code = ReadFieldGlobal(call, field, encrypt, &value);
    if (code < 0) {
      DirectError(call, code);
      return;
    }
    StoreValue(i, value.data());
  }
  int16_t v = WriteRecord(n);
  if (v < 0) {
    FinishCommand(call, v);
    return;
  }
  // The record just written (also after an append) is read back and is the current record.
  // A read-back that fails leaves the memo fields unwritten and says so.
  const int32_t written = CurrentRecordNumber();
  if (ReadRecord(written) < 0) {
    FinishCommand(call, kFailed);
    return;
  }
  for (int16_t i = 0; i < count; ++i) {
    const FieldDescriptor* field = FieldInfo(i);
    if (field->type != 'M') continue;
    int16_t code = ReadFieldGlobal(call, field, encrypt, &value);
    if (code < 0) {
      DirectError(call, code);
      return;
    }
    // The length read, not the enciphered text's: a byte that enciphers to zero stays.
    if (WriteMemo(i, written, value.data(), value.length()) < 0) {
      FinishCommand(call, kFailed);
      return;
    }
  }
  SetStatus(kSuccess);
  SetResultText(call, "0");
}

// The text form of command 30: lines "name,value" separated by a single CR or LF.
void PutRecordFromText(EngineCall& call, int32_t n) {
  const char* text = ArgumentText(call, 4);
  char name[kFieldNameLength + 1];
  char value[kValueSize];
  while (true) {
    const char* comma = std::strchr(text, ',');
    if (comma == nullptr) break;
    size_t nameLength = static_cast<size_t>(comma - text);
    if (nameLength > kFieldNameLength) nameLength = kFieldNameLength;
    std::memcpy(name, text, nameLength);
    name[nameLength] = 0;
    const char* start = comma + 1;
    const char* end = start;
    while (*end != 0 && *end != kCR && *end != kLF)
      ++end;
    size_t valueLength = static_cast<size_t>(end - start);
    if (valueLength > kValueSize - 1) valueLength = kValueSize - 1;
    std::memcpy(value, start, valueLength);
    value[valueLength] = 0;
    const int16_t field = FindField(name);
    if (field < 0) {
      // The changes made so far are dropped.
      ReadRecord(n);
      DirectError(call, kFieldNotFound);
      return;
    }
    if (FieldType(field) != 'M') StoreValue(field, value);
    if (*end == 0 || end[1] == 0) break;
    text = end + 1;
  }
  int16_t v = WriteRecord(n);
  if (v < 0) {
    FinishCommand(call, v);
    return;
  }
  SetStatus(kSuccess);
  SetResultText(call, "0");
}

}  // namespace

void CmdGetRecord(EngineCall& call) noexcept {
  if (CurrentRecordNumber() <= 0) {
    DirectError(call, kNoCurrentRecord);
    return;
  }
  char mode = 0;
  bool decrypt = false;
  for (const char* p = ArgumentText(call, 2); *p != 0; ++p) {
    if (std::strchr("BCGbcg", *p) != nullptr) mode = *p;
    if (*p == 'D' || *p == 'd') decrypt = true;
  }
  if (decrypt && mode == 0) {
    DirectError(call, kMissingModeLetter);
    return;
  }
  if (mode == 'G' || mode == 'g') {
    GetRecordIntoGlobals(call, decrypt);
  } else {
    AnswerRecordText(call, CurrentTable());
  }
}

void CmdPutRecord(EngineCall& call) noexcept {
  if (CurrentRecordNumber() == 0 && RecordCount() > 0) {
    DirectError(call, kNoCurrentRecord);
    return;
  }
  bool globals = false;
  int encryptLetters = 0;
  for (const char* p = ArgumentText(call, 2); *p != 0; ++p) {
    if (*p == 'G' || *p == 'g') globals = true;
    if (*p == 'E' || *p == 'e') ++encryptLetters;
  }
  if (encryptLetters > 0 && !globals) {
    DirectError(call, kMissingModeLetter);
    return;
  }
  const int required = globals ? 3 + 2 * encryptLetters : 4;
  if (ArgumentCount(call) < required) {
    DirectError(call, kTooFewArguments);
    return;
  }
  const int32_t n = ArgumentLong(call, 3);
  // The record is held from this read to its write: fields the call leaves alone keep what
  // another program may have written just before. Out of range leaves a blank record buffer,
  // and the write appends a new record.
  if (LockRecordForRewrite(n) < 0 || ReadRecord(n) < 0) {
    FinishCommand(call, kFailed);
    return;
  }
  if (globals) {
    PutRecordFromGlobals(call, n, encryptLetters > 0);
  } else {
    PutRecordFromText(call, n);
  }
}

}  // namespace tarnwick
