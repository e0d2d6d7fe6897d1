// A table's files and the change record (storage/change_record.h): what the table's calls move
// there, and what they may go on from across calls while the counters say nothing changed.
//
// A table handle's view carries what a call proved under it: no journal beside the table, no
// batch mark in its header, its record count, and the record whose bytes the before-image holds.
// Every proof is taken while the call holds a lock of the table and no change of its own is in
// progress, with the counters read before and after it equal and settled. The handle's own
// changes keep the view (and its proofs) only when nobody else began a change meanwhile; the
// changes that could make a proof false drop it (the whole-table work drops them all, a change of
// the file's length the count).
#pragma once

#include <cstdint>

#include "storage/change_record.h"
#include "table/table_call.h"
#include "table/table_locks.h"

namespace tarnwick {

inline constexpr uint32_t kProofNoJournal = 1;
inline constexpr uint32_t kProofNoBatchMark = 2;

// The table's counters now (all zero when it has none).
ChangeCounters TableCounters(int16_t table) noexcept;
// Whether the table's view holds and carries the proof.
bool TableProved(int16_t table, uint32_t proof) noexcept;
// Records a proof taken since `before` was read.
void NoteTableProof(int16_t table, const ChangeCounters& before, uint32_t proof) noexcept;
// The record count the view knows, or -1.
int32_t TrustedRecordCount(int16_t table) noexcept;
// Records the count measured since `before` was read.
void NoteRecordCount(int16_t table, const ChangeCounters& before, int32_t count) noexcept;
// This call's own append set the count to `count` (the length follows it).
void NoteOwnRecordCount(int16_t table, int32_t count) noexcept;
// Header bytes 12..15 of the table (the batch mark among them) as this handle last wrote them,
// while nobody else changed the file since: true and `tail` filled, or false.
bool TrustedHeaderTail(int16_t table, uint8_t* tail) noexcept;
// The bytes 12..15 this handle's own change in progress has just written.
void NoteOwnHeaderTail(int16_t table, const uint8_t* tail) noexcept;
// Bytes 12..15 are about to change (a batch's mark): nothing is known of them until written.
void ForgetHeaderTail(int16_t table) noexcept;
// This call changes the table file's length: the known count goes.
void ForgetRecordCount(int16_t table) noexcept;
void ForgetRecordCountOf(FileHandle tableFile) noexcept;
// A record read whole into the working copy since `before` was read: its bytes are kept in the
// before-image, and a later call that finds the view holding may take them for the file's.
void NoteRecordRead(int16_t table, const ChangeCounters& before, int32_t record) noexcept;
// This call writes header bytes the proofs speak of (a batch's mark): they go.
void ForgetTableProofs(int16_t table) noexcept;

// Whether the table (or one of its files) may not be written: a change record is wanted for it
// and cannot be written, so another program would never learn of the write.
bool TableMuted(int16_t table, TableAccess access) noexcept;
// LockTable's last step, once every lock is held and what a dead writer left was checked:
// settles what the locks allow, and begins this call's change of every file the access lets it
// write. `trusted`: the table's view held when the locks were had.
void BeginTableChanges(TableCall& call, int16_t table, TableAccess access, int32_t record,
                       bool trusted) noexcept;
// Ends this call's changes of the table's files (before their locks go).
void EndTableChanges(TableCall& call, int16_t table) noexcept;
// Ends every change of the call.
void EndCallChanges(TableCall& call) noexcept;

}  // namespace tarnwick
