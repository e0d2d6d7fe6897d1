#include "commands/index_commands.h"

#include <cstring>

#include "commands/arguments.h"
#include "commands/path_argument.h"
#include "commands/result.h"
#include "index/index_build.h"
#include "index/index_open.h"
#include "index/index_slot.h"
#include "index/index_verify.h"
#include "index/record_hooks.h"
#include "index/seek_key.h"
#include "storage/block.h"
#include "storage/engine_variables.h"
#include "storage/error_cause.h"
#include "table/field_access.h"
#include "table/lock_free_read.h"
#include "table/table_lifecycle.h"
#include "table/table_slot.h"
#include "util/collation.h"
#include "util/number_text.h"

namespace tarnwick {

namespace {

// Room for a gathered name of the key-text builders: names longer than a field name can be
// are cut, as they can name no field anyway.
constexpr size_t kGatheredSize = 256;

void OpenIndexCommand(EngineCall& call, int16_t readOnly) {
  char path[kMaxNameLength + 1];
  if (!PathArgument(call, path)) return;
  int16_t v = OpenIndex(path, readOnly);
  if (v >= 0) v = static_cast<int16_t>(v + 1);
  FinishCommand(call, v);
}

// The index named by argument 2 when it is one of the current table's, made the active index.
// -1 after answering the call with the recorded code (-320).
int16_t SelectedIndexArgument(EngineCall& call) {
  const auto index = static_cast<int16_t>(ArgumentShort(call, 2) - 1);
  if (CheckTableIndex(index) < 0) {
    FinishCommand(call, kFailed);
    return -1;
  }
  SelectIndex(index);
  return index;
}

// Parts of a key expression: the pieces between "+" signs.
int16_t KeyParts(const char* expression) {
  int16_t parts = 1;
  for (const char* p = expression; *p != 0; ++p) {
    if (*p == '+') ++parts;
  }
  return parts;
}

// Walks a key expression the way both key-text builders read it: a "(" ends a function name
// (passed to onFunction) and starts the argument's name afresh; "," skips to the next ")"; ")"
// ends the name; "+" and the end of the text finish a part (passed to onPart with the name).
template <class OnFunction, class OnPart>
bool WalkKeyExpression(const char* expression, OnFunction onFunction, OnPart onPart) {
  char gathered[kGatheredSize];
  size_t length = 0;
  bool ended = false;
  for (const char* p = expression;; ++p) {
    const char c = *p;
    if (c == '(') {
      gathered[length] = 0;
      onFunction(gathered);
      length = 0;
      ended = false;
    } else if (c == ',') {
      while (p[1] != 0 && p[1] != ')')
        ++p;
      ended = true;
    } else if (c == ')') {
      ended = true;
    } else if (c == '+' || c == 0) {
      gathered[length] = 0;
      if (!onPart(gathered)) return false;
      length = 0;
      ended = false;
      if (c == 0) return true;
    } else if (!ended && length + 1 < kGatheredSize) {
      gathered[length++] = c;
    }
  }
}

}  // namespace

void CmdOpenIndex(EngineCall& call) noexcept {
  OpenIndexCommand(call, 0);
}

void CmdOpenIndexReadOnly(EngineCall& call) noexcept {
  OpenIndexCommand(call, 1);
}

void CmdCreateIndex(EngineCall& call) noexcept {
  int16_t v = CreateIndex(ArgumentText(call, 2), ArgumentText(call, 3), ArgumentShort(call, 4) != 0,
                          ArgumentShort(call, 5) != 0);
  if (v >= 0) v = static_cast<int16_t>(v + 1);
  FinishCommand(call, v);
}

void CmdCloseIndex(EngineCall& call) noexcept {
  const auto index = static_cast<int16_t>(ArgumentShort(call, 2) - 1);
  int16_t v = CheckTableIndex(index);
  if (v == kSuccess) v = CloseIndex(index);
  FinishCommand(call, v);
}

void CmdSelectIndex(EngineCall& call) noexcept {
  const auto index = static_cast<int16_t>(ArgumentShort(call, 2) - 1);
  if (CheckTableIndex(index) < 0) {
    FinishCommand(call, kFailed);
    return;
  }
  FinishCommand(call, SelectIndex(index));
}

void CmdReindex(EngineCall& call) noexcept {
  const int16_t n = ArgumentShort(call, 2);
  if (n < 0) {
    FinishCommand(call, RebuildIndexes(-1));
    return;
  }
  const auto index = static_cast<int16_t>(n - 1);
  int16_t v = CheckTableIndex(index);
  if (v == kSuccess) v = RebuildIndexes(index);
  FinishCommand(call, v);
}

void CmdVerifyIndex(EngineCall& call) noexcept {
  const auto index = static_cast<int16_t>(ArgumentShort(call, 2) - 1);
  if (CheckTableIndex(index) < 0) {
    FinishCommand(call, kFailed);
    return;
  }
  const int32_t r = VerifyIndex(index);
  if (r == kFailed) {
    FinishCommand(call, kFailed);
  } else if (r != kSuccess) {
    // Every finding (a record not listed, entries out of order or listed twice, a key that is
    // not its record's, too many records to check) is the one answer a script acts on.
    DirectError(call, kIndexFault);
  } else {
    FinishCommand(call, kSuccess);
  }
}

void CmdSeek(EngineCall& call) noexcept {
  TableSlot* table = CurrentTable();
  const int16_t index = table == nullptr          ? -1
                        : table->activeIndex >= 0 ? table->activeIndex
                                                  : table->indexChain;
  if (index < 0) {
    RecordCause(kNoIndex, table == nullptr ? "no table is current" : "the table has no index open");
    DirectError(call, kNoIndex);
    return;
  }
  const char* text = ArgumentText(call, 2);
  int16_t v;
  if (IndexKeyType(index) == 'N') {
    const double value = FieldTextToReal(text, static_cast<int32_t>(std::strlen(text)));
    v = ReadWithoutLocks(call, engine.currentTable, [&value] { return SeekKey(&value); });
  } else {
    v = ReadWithoutLocks(call, engine.currentTable, [text] { return SeekKey(text); });
  }
  // The engine's outcomes 0..3 become the script's seek codes 0, 2, 4, 3.
  static constexpr int16_t kSeekCodes[] = {0, 2, 4, 3};
  if (v >= 0 && v <= 3) v = kSeekCodes[v];
  FinishCommand(call, v);
}

void CmdIndexExpression(EngineCall& call) noexcept {
  const int16_t index = SelectedIndexArgument(call);
  if (index < 0) return;
  SetResultText(call, IndexAt(index)->header.keyExpression);
  SetStatus(kSuccess);
}

void CmdBuildKey(EngineCall& call) noexcept {
  const int16_t index = SelectedIndexArgument(call);
  if (index < 0) return;
  const char* expression = IndexAt(index)->header.keyExpression;
  const int16_t parts = KeyParts(expression);
  if (ArgumentCount(call) < parts + 2) {
    DirectError(call, kTooFewArguments);
    return;
  }
  // Each part takes its field's length, or the value's when that is longer: room for 256 per
  // part (no field is longer than 255) and for every value whole.
  size_t size = static_cast<size_t>(parts) * 256 + 1;
  for (int16_t a = 0; a < parts; ++a)
    size += std::strlen(ArgumentText(call, 3 + a));
  char* key = static_cast<char*>(AllocBytes(size));
  if (key == nullptr) {
    DirectError(call, kNoMemory);
    return;
  }
  size_t length = 0;
  bool upper = false;
  int argument = 3;
  const bool built = WalkKeyExpression(
      expression,
      [&](char* function) {
        UpperText(function);
        if (std::strcmp(function, "UPPER") == 0) upper = true;
      },
      [&](const char* name) {
        const int16_t field = FindField(name);
        if (field < 0) return false;
        const auto fieldLength = static_cast<size_t>(FieldLength(field));
        char* value = ArgumentText(call, argument++);
        const size_t valueLength = std::strlen(value);
        const size_t fill = valueLength < fieldLength ? fieldLength - valueLength : 0;
        if (FieldType(field) == 'N') {
          std::memset(key + length, ' ', fill);
          std::memcpy(key + length + fill, value, valueLength);
        } else {
          if (upper) {
            UpperText(value);
            upper = false;
          }
          std::memcpy(key + length, value, valueLength);
          std::memset(key + length + valueLength, ' ', fill);
        }
        length += valueLength + fill;
        return true;
      });
  if (built) {
    // Success leaves gDBErrorFlag as it was.
    SetResultText(call, key, static_cast<int32_t>(length));
  } else {
    DirectError(call, kKeyNotFound);
  }
  FreeBlock(key);
}

void CmdIndexFields(EngineCall& call) noexcept {
  const int16_t index = SelectedIndexArgument(call);
  if (index < 0) return;
  const char* expression = IndexAt(index)->header.keyExpression;
  const char* separator = ArgumentText(call, 3);
  const size_t separatorLength = std::strlen(separator);
  // Every part contributes its name (at most the gathered room) and a separator.
  const size_t size =
      (separatorLength + kGatheredSize) * static_cast<size_t>(KeyParts(expression)) + 1;
  char* joined = static_cast<char*>(AllocBytes(size));
  if (joined == nullptr) {
    DirectError(call, kNoMemory);
    return;
  }
  size_t length = 0;
  bool first = true;
  WalkKeyExpression(
      expression, [](char*) {},
      [&](const char* name) {
        if (!first) {
          std::memcpy(joined + length, separator, separatorLength);
          length += separatorLength;
        }
        first = false;
        const size_t nameLength = std::strlen(name);
        std::memcpy(joined + length, name, nameLength);
        length += nameLength;
        return true;
      });
  SetResultText(call, joined, static_cast<int32_t>(length));
  FreeBlock(joined);
}

}  // namespace tarnwick
