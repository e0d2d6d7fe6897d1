#include "commands/record_commands.h"

#include <cstring>

#include "commands/arguments.h"
#include "commands/filter_commands.h"
#include "commands/host_access.h"
#include "commands/result.h"
#include "storage/engine_variables.h"
#include "table/field_access.h"
#include "table/lock_free_read.h"
#include "table/memo_compaction.h"
#include "table/navigation.h"
#include "table/record_storage.h"
#include "table/table_slot.h"
#include "util/number_text.h"

namespace tarnwick {

namespace {

// The move of CmdSkip: the one place where the record filter joins the skip.
int16_t SkipStep(int32_t n) {
  return FilteredSkip(n);
}

// Ends a command whose record number was out of range (1) with -5, any other outcome as usual.
void FinishRecordCommand(EngineCall& call, int16_t v) {
  if (v == kRecordOutOfRange) {
    DirectError(call, kNoCurrentRecord);
  } else {
    FinishCommand(call, v);
  }
}

using RecordMark = int16_t (*)(int32_t) noexcept;

void MarkRange(EngineCall& call, RecordMark mark) {
  const int64_t first = ArgumentLong(call, 2);
  const int64_t last = ArgumentLong(call, 3);
  // A first number above the last changes nothing and answers 0.
  int16_t v = kSuccess;
  for (int64_t i = first; i <= last; ++i) {
    v = mark(static_cast<int32_t>(i));
    if (v != kSuccess) break;
  }
  FinishRecordCommand(call, v);
}

}  // namespace

void CmdGoRecord(EngineCall& call) noexcept {
  const int32_t n = ArgumentLong(call, 2);
  FinishRecordCommand(call,
                      ReadWithoutLocks(call, engine.currentTable, [n] { return ReadRecord(n); }));
}

void CmdGoTop(EngineCall& call) noexcept {
  FinishCommand(call, ReadWithoutLocks(call, engine.currentTable, [] { return GoTop(); }));
}

void CmdGoBottom(EngineCall& call) noexcept {
  FinishCommand(call, ReadWithoutLocks(call, engine.currentTable, [] { return GoBottom(); }));
}

void CmdSkip(EngineCall& call) noexcept {
  const int32_t n = ArgumentLong(call, 2);
  if (n != 0) {
    FinishCommand(call, ReadWithoutLocks(call, engine.currentTable, [n] { return SkipStep(n); }));
    return;
  }
  // A skip of 0 reads the current record again from the file.
  const int32_t current = CurrentRecordNumber();
  if (current <= 0) {
    DirectError(call, kNoCurrentRecord);
    return;
  }
  FinishRecordCommand(call, ReadRecord(current));
}

void CmdDeleteRange(EngineCall& call) noexcept {
  MarkRange(call, DeleteRecord);
}

void CmdRecallRange(EngineCall& call) noexcept {
  MarkRange(call, RecallRecord);
}

void CmdRemoveRange(EngineCall& call) noexcept {
  FinishCommand(call, RemoveRecords(ArgumentLong(call, 2), ArgumentLong(call, 3)));
}

void CmdPack(EngineCall& call) noexcept {
  // "M" compacts the memo file after the pack (a table without memo fields has none). Each step
  // is all-or-nothing on its own: a compaction that fails leaves the pack done.
  const bool compact = ArgumentCount(call) >= 2 &&
                       (ArgumentText(call, 2)[0] == 'M' || ArgumentText(call, 2)[0] == 'm');
  int16_t v = PackTable();
  if (v >= 0 && compact && TableHasMemoField()) {
    MemoSizes sizes;
    v = CompactMemo(&sizes);
  }
  FinishCommand(call, v);
}

void CmdRecordCount(EngineCall& call) noexcept {
  if (CurrentTable() == nullptr) {
    SetStatus(kNoCurrentTable);
    SetResultNumber(call, 0);
    return;
  }
  const int32_t count = RecordCount();
  if (count < 0) {
    FinishCommand(call, kFailed);
    return;
  }
  // The status is the count in full: a 16-bit status would turn 40,000 records into an error
  // code.
  char text[kNumberTextSize];
  int length = NumberToText(count, text);
  WriteGlobal(kErrorFlagGlobal, text, length);
  SetResultText(call, text, length);
}

void CmdIsDeleted(EngineCall& call) noexcept {
  int16_t v = ReadRecord(ArgumentLong(call, 2));
  if (v != kSuccess) {
    FinishRecordCommand(call, v);
    return;
  }
  SetStatus(kSuccess);
  SetResultText(call, IsDeleted() == 1 ? "Y" : "N");
}

void CmdCurrentRecord(EngineCall& call) noexcept {
  const int32_t current = CurrentRecordNumber();
  if (current <= 0) {
    DirectError(call, kFailed);
    return;
  }
  SetStatus(kSuccess);
  SetResultNumber(call, current);
}

void CmdSumField(EngineCall& call) noexcept {
  TableSlot* table = CurrentTable();
  if (table == nullptr) {
    SetStatus(kNoCurrentTable);
    SetResultNumber(call, 0);
    return;
  }
  const int16_t field = FindField(ArgumentText(call, 2));
  if (field < 0) {
    DirectError(call, kFieldNotFound);
    return;
  }
  if (FieldType(field) != 'N') {
    DirectError(call, kFieldNotNumeric);
    return;
  }
  const int32_t count = RecordCount();
  if (count < 0) {
    FinishCommand(call, kFailed);
    return;
  }
  if (count == 0) {
    DirectError(call, kFailed);
    return;
  }
  const int32_t current = table->currentRecord;
  double sum = 0.0;
  char text[kFieldTextSize];
  for (int32_t i = 1; i <= count; ++i) {
    int16_t v = ReadRecord(i);
    if (v < 0) {
      FinishCommand(call, v);
      return;
    }
    FieldText(field, text);
    TrimFieldText(text, 'N');
    sum += TextToReal(text);
  }
  // The record that was current is read again; with none, the buffer is blank and the table
  // is left without a current record, as before the sum.
  if (ReadRecord(current) < 0) {
    FinishCommand(call, kFailed);
    return;
  }
  if (current < 1) table->currentRecord = current;
  char result[400];
  if (RealToNumberText(sum, result, sizeof(result)) < 0) {
    DirectError(call, kFailed);
    return;
  }
  SetStatus(kSuccess);
  SetResultText(call, result);
}

}  // namespace tarnwick
