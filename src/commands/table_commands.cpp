#include "commands/table_commands.h"

#include <cstdio>
#include <cstring>

#include "commands/arguments.h"
#include "commands/path_argument.h"
#include "commands/result.h"
#include "storage/block.h"
#include "storage/engine_variables.h"
#include "storage/error_cause.h"
#include "table/field_access.h"
#include "table/navigation.h"
#include "table/table_lifecycle.h"

namespace tarnwick {

namespace {

constexpr char kCR = 13;
// A definition list names at most this many fields: their header must stay below 32,768 bytes.
constexpr int16_t kMaxFields = 1022;

void OpenTableCommand(EngineCall& call, int16_t readOnly) {
  char path[kMaxNameLength + 1];
  if (!PathArgument(call, path)) return;
  const bool wasOpen = FindOpenTable(path) >= 0;
  int16_t v = OpenTable(path, readOnly);
  if (v >= 0) {
    v = static_cast<int16_t>(v + 1);
    // Only a table this call opened goes to its first record: an open table answers its number
    // and nothing moves (the current table may be another one).
    if (!wasOpen) GoTop();
  }
  FinishCommand(call, v);
}

// The tokens of a definition list: texts between "," and carriage returns, empty ones skipped.
class DefinitionTokens {
 public:
  explicit DefinitionTokens(const char* text) : next_(text) {}
  // The next token (not terminated: it ends at a separator or the end), or nullptr.
  const char* Next(size_t* length) {
    while (*next_ == ',' || *next_ == kCR)
      ++next_;
    if (*next_ == 0) return nullptr;
    const char* start = next_;
    while (*next_ != 0 && *next_ != ',' && *next_ != kCR)
      ++next_;
    *length = static_cast<size_t>(next_ - start);
    return start;
  }

 private:
  const char* next_;
};

// A length or decimals token as the byte it becomes: a number beyond a byte is held at the
// nearest end rather than taken modulo 256 (a length of 300 is 254 after the clean-up, not 44).
int16_t ByteToken(const char* token) {
  int32_t value = ParseLong(token);
  return static_cast<int16_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Reads `count` definitions from the text. False on a missing token or an unknown type.
// Records -100 naming the definition that cannot be read (fields count from 1); false.
bool BadDefinition(const char* text, int16_t field) {
  char words[48];
  std::snprintf(words, sizeof words, "bad definition of field %d in", field + 1);
  RecordCause(kCannotCreate, words);
  AddCauseQuoted(text);
  return false;
}

bool ParseDefinitions(const char* text, int16_t count, FieldDescriptor* definitions) {
  DefinitionTokens tokens(text);
  for (int16_t i = 0; i < count; ++i) {
    FieldDescriptor& field = definitions[i];
    size_t length = 0;
    const char* name = tokens.Next(&length);
    if (name == nullptr) return BadDefinition(text, i);
    std::memcpy(field.name, name, length < 10 ? length : 10);
    const char* type = tokens.Next(&length);
    if (type == nullptr) return BadDefinition(text, i);
    char letter = type[0] >= 'a' && type[0] <= 'z' ? static_cast<char>(type[0] - 32) : type[0];
    if (std::strchr("CDMLN", letter) == nullptr) return BadDefinition(text, i);
    field.type = letter;
    if (letter == 'C' || letter == 'N') {
      const char* size = tokens.Next(&length);
      if (size == nullptr) return BadDefinition(text, i);
      field.length = ByteToken(size);
      if (letter == 'N') {
        const char* decimals = tokens.Next(&length);
        if (decimals == nullptr) return BadDefinition(text, i);
        field.decimals = ByteToken(decimals);
      }
    } else {
      field.length = letter == 'M' ? 10 : letter == 'D' ? 8 : 1;
    }
  }
  return true;
}

}  // namespace

void CmdOpenTable(EngineCall& call) noexcept {
  OpenTableCommand(call, 0);
}

void CmdOpenTableReadOnly(EngineCall& call) noexcept {
  OpenTableCommand(call, 1);
}

void CmdProbeTable(EngineCall& call) noexcept {
  char path[kMaxNameLength + 1];
  if (!PathArgument(call, path)) return;
  // A table that is open already could be opened: it answers 0 and stays open.
  if (FindOpenTable(path) >= 0) {
    FinishCommand(call, kSuccess);
    return;
  }
  const int16_t current = engine.currentTable;
  int16_t v = OpenTable(path, 1);
  if (v >= 0) {
    v = CloseTable();
    // The probe leaves the table that was current current, not the newest one.
    if (current >= 0) SelectTable(current);
  }
  FinishCommand(call, v);
}

void CmdCreateTable(EngineCall& call) noexcept {
  const int16_t count = ArgumentShort(call, 3);
  const int16_t noReplace = ArgumentShort(call, 5);
  if (count < 1 || count > kMaxFields) {
    char words[64];
    std::snprintf(words, sizeof words, "a table has 1 to %d fields, not %d", kMaxFields, count);
    RecordCause(kCannotCreate, words);
    DirectError(call, kCannotCreate);
    return;
  }
  auto* definitions = static_cast<FieldDescriptor*>(
      AllocBytes(static_cast<size_t>(count) * sizeof(FieldDescriptor)));
  if (definitions == nullptr) {
    FinishCommand(call, kFailed);
    return;
  }
  if (!ParseDefinitions(ArgumentText(call, 4), count, definitions)) {
    FreeBlock(definitions);
    DirectError(call, kCannotCreate);
    return;
  }
  int16_t v = CreateTable(ArgumentText(call, 2), count, definitions, noReplace);
  FreeBlock(definitions);
  FinishCommand(call, v >= 0 ? static_cast<int16_t>(v + 1) : v);
}

void CmdCloseTable(EngineCall& call) noexcept {
  const int32_t n = ArgumentShort(call, 2) - 1;
  if (n < 0 || SelectTable(static_cast<int16_t>(n)) < 0) {
    RecordCause(kNoCurrentTable, "no open table has this number");
    DirectError(call, kNoCurrentTable);
    return;
  }
  FinishCommand(call, CloseTable());
}

void CmdSelectTable(EngineCall& call) noexcept {
  const int32_t n = ArgumentShort(call, 2) - 1;
  if (n < 0 || SelectTable(static_cast<int16_t>(n)) < 0) {
    RecordCause(kNoCurrentTable, "no open table has this number");
    DirectError(call, kNoCurrentTable);
    return;
  }
  SetStatus(static_cast<int16_t>(n));
  SetResultNumber(call, n);
}

void CmdCloseAllTables(EngineCall& call) noexcept {
  FinishCommand(call, CloseAllTables());
}

void CmdCurrentTable(EngineCall& call) noexcept {
  if (CurrentTable() == nullptr) {
    RecordCause(kNoCurrentTable, "no table is current");
    DirectError(call, kNoCurrentTable);
    return;
  }
  SetStatus(kSuccess);
  SetResultNumber(call, engine.currentTable + 1);
}

}  // namespace tarnwick
