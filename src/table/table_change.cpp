#include "table/table_change.h"

#include <cstring>

#include "storage/file_locks.h"
#include "table/index_hooks.h"
#include "table/table_chains.h"
#include "table/table_slot.h"

namespace tarnwick {

namespace {

FileHandle FileOf(int16_t table) {
  return TableAt(table)->fileHandle;
}

// Whether a proof taken since `before` may be kept in the view: no change of this handle's own in
// progress, and the counters still `before`, settled (the view becomes theirs when it was older).
bool ProofHolds(FileHandle file, const ChangeCounters& before) {
  if (ChangeInProgressHere(file)) return false;
  return NoteChangeView(file, before);
}

bool WritesTable(TableAccess access) {
  return access == TableAccess::kAppend || access == TableAccess::kAppendMemos ||
         access == TableAccess::kRecord || access == TableAccess::kRewrite ||
         access == TableAccess::kWhole;
}

bool WritesIndexes(TableAccess access) {
  return access == TableAccess::kAppend || access == TableAccess::kAppendMemos ||
         access == TableAccess::kRewrite || access == TableAccess::kIndexWrite ||
         access == TableAccess::kWhole;
}

void Remember(TableCall& call, FileHandle file) {
  CallChanges& changes = call.changes;
  for (int i = 0; i < changes.count; ++i) {
    if (changes.files[i] == file) return;
  }
  // A change is begun only under an exclusive lock of the file, which the call's lock list
  // holds: there is room for every one.
  if (changes.count < CallChanges::kCapacity) changes.files[changes.count++] = file;
}

// Whether this call may settle the table: every writer of it is kept out (the whole table is
// held), and what a dead writer left was put right, not merely tried.
bool MaySettleTable(const TableCall& call, int16_t table) {
  return HoldsWholeTable(call, table) && !call.tried.Contains(DeadPackMark(table)) &&
         !call.tried.Contains(DeadBatchMark(table));
}

}  // namespace

ChangeCounters TableCounters(int16_t table) noexcept {
  ChangeCounters counters;
  ReadChangeCounters(FileOf(table), &counters);
  return counters;
}

bool TableProved(int16_t table, uint32_t proof) noexcept {
  const FileHandle file = FileOf(table);
  return ChangeUnchanged(file) && (ChangeViewOf(file).proofs & proof) == proof;
}

void NoteTableProof(int16_t table, const ChangeCounters& before, uint32_t proof) noexcept {
  const FileHandle file = FileOf(table);
  if (ProofHolds(file, before)) ChangeViewOf(file).proofs |= proof;
}

int32_t TrustedRecordCount(int16_t table) noexcept {
  const FileHandle file = FileOf(table);
  if (!ChangeUnchanged(file)) return -1;
  return ChangeViewOf(file).count;
}

void NoteRecordCount(int16_t table, const ChangeCounters& before, int32_t count) noexcept {
  const FileHandle file = FileOf(table);
  if (ProofHolds(file, before)) ChangeViewOf(file).count = count;
}

void NoteOwnRecordCount(int16_t table, int32_t count) noexcept {
  const FileHandle file = FileOf(table);
  if (ChangeInProgressHere(file) && ChangeUnchanged(file)) ChangeViewOf(file).count = count;
}

bool TrustedHeaderTail(int16_t table, uint8_t* tail) noexcept {
  const FileHandle file = FileOf(table);
  if (!ChangeUnchanged(file) || !ChangeViewOf(file).tailKnown) return false;
  std::memcpy(tail, ChangeViewOf(file).tail, sizeof ChangeView::tail);
  return true;
}

void NoteOwnHeaderTail(int16_t table, const uint8_t* tail) noexcept {
  const FileHandle file = FileOf(table);
  if (!ChangeInProgressHere(file) || !ChangeUnchanged(file)) return;
  ChangeView& view = ChangeViewOf(file);
  std::memcpy(view.tail, tail, sizeof view.tail);
  view.tailKnown = true;
}

void ForgetHeaderTail(int16_t table) noexcept {
  const FileHandle file = FileOf(table);
  if (ChangeModeOf(file) == ChangeMode::kTrust) ChangeViewOf(file).tailKnown = false;
}

void ForgetRecordCount(int16_t table) noexcept {
  ForgetRecordCountOf(FileOf(table));
}

void ForgetRecordCountOf(FileHandle tableFile) noexcept {
  if (ChangeModeOf(tableFile) == ChangeMode::kTrust) ChangeViewOf(tableFile).count = -1;
}

void NoteRecordRead(int16_t table, const ChangeCounters& before, int32_t record) noexcept {
  const FileHandle file = FileOf(table);
  if (!ProofHolds(file, before)) return;
  TableSlot* slot = TableAt(table);
  std::memcpy(OldRecord(slot), WorkingRecord(slot), static_cast<size_t>(slot->recordLength));
  ChangeViewOf(file).provenRecord = record;
}

void ForgetTableProofs(int16_t table) noexcept {
  const FileHandle file = FileOf(table);
  if (ChangeModeOf(file) != ChangeMode::kTrust) return;
  ChangeView& view = ChangeViewOf(file);
  view.proofs = 0;
  view.count = -1;
  view.provenRecord = 0;
  view.tailKnown = false;
}

bool TableMuted(int16_t table, TableAccess access) noexcept {
  if (WritesTable(access) && ChangeModeOf(FileOf(table)) == ChangeMode::kMute) return true;
  if (!WritesIndexes(access)) return false;
  return ForEachIndexOf(table, [](int16_t i) {
           return ChangeModeOf(IndexSteps().indexFileHandle(i)) == ChangeMode::kMute;
         }) >= 0;
}

void BeginTableChanges(TableCall& call, int16_t table, TableAccess access, int32_t record,
                       bool trusted) noexcept {
  const FileHandle file = FileOf(table);
  if (WritesTable(access) && ChangeModeOf(file) != ChangeMode::kNone) {
    const bool whole = access == TableAccess::kWhole;
    if (whole && MaySettleTable(call, table)) SettleFileChange(file);
    ChangeView& view = ChangeViewOf(file);
    // The record a read of an earlier call proved, under counters that still hold: its bytes in
    // the before-image are the file's, and the record's lock, now held, keeps them so.
    if ((access == TableAccess::kRecord || access == TableAccess::kRewrite) && trusted &&
        record >= 1 && view.provenRecord == record && HoldsRecord(call, table, record)) {
      // A record with a whole record after it is not the table's last (append_mark.h); an
      // unknown count says nothing.
      const bool followed = view.count >= 0 && record < view.count;
      call.proven = ProvenRecord{table, record, followed, true};
    }
    view.provenRecord = 0;
    if (whole) ForgetTableProofs(table);
    if (BeginFileChange(file, whole)) Remember(call, file);
  }
  if (!WritesIndexes(access)) return;
  ForEachIndexOf(table, [&](int16_t i) {
    const FileHandle index = IndexSteps().indexFileHandle(i);
    if (ChangeModeOf(index) == ChangeMode::kNone ||
        HeldLock(call.locks, index, kIndexFileLock) != LockMode::kExclusive) {
      return;
    }
    // The index's exclusive byte keeps every writer of it out, and taking it in this call
    // checked it for a dead writer's marker: unless that index's rebuild failed in this call,
    // what a dead writer left is put right.
    if (!call.tried.Contains(i)) SettleFileChange(index);
    // The header proof stays: this program keeps its header in step with what it writes, and a
    // change of it that does not end settled leaves the index marked, which is read again.
    if (BeginFileChange(index, false)) Remember(call, index);
  });
}

void EndTableChanges(TableCall& call, int16_t table) noexcept {
  (void)call;
  EndFileChange(FileOf(table));
  ForEachIndexOf(table, [](int16_t i) { EndFileChange(IndexSteps().indexFileHandle(i)); });
}

void EndCallChanges(TableCall& call) noexcept {
  for (int i = 0; i < call.changes.count; ++i)
    EndFileChange(call.changes.files[i]);
  call.changes.count = 0;
}

}  // namespace tarnwick
