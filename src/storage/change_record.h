// The change record: a small file beside a table (the table file's name with "-shm" added),
// mapped shared into every program that has the table open, in which writers count their
// changes of the table file and of each index file. A program that finds the counts of a file
// as it last saw them, with no change in progress, knows that nobody wrote the file since, and
// may go on from what it proved then instead of asking the file again (docs/storage.md, "The
// change record", has the layout and the rules).
//
// Per file of the table (the table, each index) the record holds a pair of counters: `begun`,
// moved by every writer before its first write, and `ended`, moved after its last write, both
// while the writer holds its exclusive locks. Writers of different records of one table run at
// once, so "a change in progress" is begun != ended rather than an odd number. The table also
// has a structure pair, moved by the whole-table work (pack, removal, compaction, builds,
// recovery) from before a journal can exist.
//
// The record is only a cache of what the files say. Whoever attaches to it first (no other
// program holds its presence byte) lays it out anew; the last to leave deletes it. A writer
// that dies leaves begun != ended, so nobody trusts that file again until a call that holds
// every writer of the file out has put right what the dead writer left and settles the pair.
//
// What this module keeps per open file (a table or index handle) lives in a table of its own
// indexed by the handle, touched only by the engine that owns the handle.
#pragma once

#include <cstdint>

#include "storage/file_layer.h"

namespace tarnwick {

// Index files a change record has room for; further indexes of the table are not counted, and
// nobody trusts them (every program finds no entry for them).
inline constexpr int kChangeIndexEntries = 32;

struct ChangeCounters {
  uint64_t begun = 0;
  uint64_t ended = 0;
  uint64_t structureBegun = 0;  // the table's entry only
  uint64_t structureEnded = 0;
  bool Settled() const noexcept { return begun == ended && structureBegun == structureEnded; }
  bool operator==(const ChangeCounters&) const noexcept = default;
};

// What one open of a file proved under the counters it last saw. The proofs are bits that the
// table and index layers define; count and provenRecord belong to a table's handle.
struct ChangeView {
  bool seen = false;
  ChangeCounters counters;
  uint32_t proofs = 0;
  int32_t count = -1;        // the table's record count, -1 unknown
  int32_t provenRecord = 0;  // the record whose bytes the table's before-image holds, 0 none
  bool tailKnown = false;    // whether `tail` holds the table's header bytes 12..15
  uint8_t tail[4] = {};
};

// An index handle's proof: its header was read under the view, so the header, the change count
// and the kept pages in memory are the file's while the view holds.
inline constexpr uint32_t kProofIndexHeaderRead = 1;

enum class ChangeMode : uint8_t {
  kNone,   // no change record (a network file system, or none to be had): nothing to tell
  kTell,   // the counters are moved, and never trusted (forced off, or the record in doubt)
  kTrust,  // the counters are moved and trusted
  kMute,   // the file may not be written: a change record is wanted and cannot be written
};

// Attaches a table's open file to its change record, creating it when needed, and holds its
// presence byte until DetachChangeRecord. `mayWrite`: the table is open for writing. Never
// fails: what could be had decides the mode.
void AttachChangeRecord(FileHandle table, const char* tablePath, bool mayWrite) noexcept;
// Ends any change in progress, lets go of the record, and deletes it when no other program is
// attached.
void DetachChangeRecord(FileHandle table, const char* tablePath) noexcept;
// Attaches an index file of the table to its entry (claimed by the file's device and inode).
void AttachChangeEntry(FileHandle table, FileHandle index) noexcept;
// Ends any change in progress on the file and forgets it.
void DetachChangeEntry(FileHandle index) noexcept;

ChangeMode ChangeModeOf(FileHandle file) noexcept;
// The counters of the file's entry now; false when the file has none.
bool ReadChangeCounters(FileHandle file, ChangeCounters* counters) noexcept;
// The handle's view (for a handle without an entry, a view that is never seen).
ChangeView& ChangeViewOf(FileHandle file) noexcept;
// Whether the file is trusted and nobody else began a change since its view was taken: the
// counters equal the view (with this handle's own change in progress counted, when it began
// from the view) and no other change is in progress.
bool ChangeUnchanged(FileHandle file) noexcept;
// Takes a new view when the counters now equal `before` (read before what was proved) and are
// settled; keeps the view and its proofs when it already is that one. Answers whether the view
// is `before` now.
bool NoteChangeView(FileHandle file, const ChangeCounters& before) noexcept;
// The handle begins a change (once until EndFileChange; `structure` moves the structure pair
// too). Answers whether it began one now.
bool BeginFileChange(FileHandle file, bool structure) noexcept;
// Ends the handle's change in progress, if any. The view follows when nobody else began a
// change meanwhile.
void EndFileChange(FileHandle file) noexcept;
// Whether this handle has a change in progress (begun and not yet ended).
bool ChangeInProgressHere(FileHandle file) noexcept;
// Settles the file's counters (ended = begun, leaving this handle's own change in progress
// counted): only for a caller that holds every writer of the file out and has put right what a
// dead writer left.
void SettleFileChange(FileHandle file) noexcept;

// Test seam: the nth store into a change record from now on kills the process (SIGKILL) just
// before it would be made (1 = the next one; 0 = off). Also read from the environment variable
// TARNWICK_SHM_KILL_AT at the first attach.
void KillAtNthChangeStore(int32_t n) noexcept;

}  // namespace tarnwick
