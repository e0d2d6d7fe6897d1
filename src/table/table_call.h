// What one engine call holds and has proven at the table level. The call's owner (the
// dispatcher, or a test driving the table functions directly) makes one for each call, installs
// it for exactly the call's length (CallScope) and ends it; nothing in it outlives the call.
//
//   locks    every byte-range lock the call took, given back at End (storage/file_locks.h)
//   tried    the indexes whose rebuild this call already tried, and the tables whose dead pack
//            it tried to undo (a failed recovery is not retried within the same call; the next
//            call tries again)
//   proven   the record read whole under its lock: until the lock goes or the table is written,
//            its bytes in the before-image are the file's (record_storage.cpp)
//   changes  the files whose change it began in the change record, ended with its locks
//   headerTail  bytes 12..15 of a table's header, read when the call took its append position:
//            until that lock goes, only this call writes them (append_mark.h)
//   journal  the pack or removal journal this call began and has not yet ended (a call packs one
//            table at a time; table_journal.h)
//
// Calls that may move a pool's items (and so invalidate a TableSlot* or IndexSlot* kept across
// them): opening and closing tables and indexes, and anything that allocates slots (index builds,
// recovery). Record reads, writes and lock calls never move items; code keeps a slot pointer across
// only those.
#pragma once

#include <cstdint>

#include "storage/engine_variables.h"
#include "storage/file_locks.h"

namespace tarnwick {

// Numbers (of indexes, of tables) met once in this call.
struct CallSet {
  static constexpr int kCapacity = 64;
  int16_t items[kCapacity];
  int count = 0;
  // Whether n was in the set; it is afterwards (while there is room).
  bool Visit(int16_t n) noexcept;
  bool Contains(int16_t n) const noexcept;
};

// The files (table and index handles) whose change this call began in the change record
// (table/table_change.h): each is ended before the call's locks go.
struct CallChanges {
  static constexpr int kCapacity = CallLocks::kCapacity;
  FileHandle files[kCapacity];
  int count = 0;
};

struct ProvenRecord {
  int16_t table = -1;
  int32_t record = 0;
  // The read that proved it also found at least two bytes of the file after it: the record is
  // not the last one (append_mark.h).
  bool followed = false;
  // Proven by a read of an earlier call, carried over because the change record says nobody
  // wrote the table since (table_change.h): a read of it under its lock can take the bytes kept.
  bool carried = false;
};

struct HeaderTailProof {
  int16_t table = -1;
  uint8_t bytes[4] = {};
};

// The journal a pack or removal of this call keeps beside its table while it moves records.
struct CallJournal {
  static constexpr int kPathSize = 4096;
  bool active = false;
  int16_t table = -1;  // the table number it belongs to
  char path[kPathSize];
};

// What LockTable found that the table needs before an access can go on.
enum class TableRecovery : uint8_t {
  kNone,
  kDeadPack,     // a pack or removal whose program died left its journal
  kMarkedIndex,  // an index carries the change marker of a program that died mid-change
  kDeadBatch,    // a batch append died before its count: the batch mark is set
};

struct CallRecovery {
  int16_t table = -1;
  TableRecovery what = TableRecovery::kNone;
  int16_t index = -1;  // the marked index
};

// The entries of `tried` that stand for the dead pack and the dead batch of table `table`
// (index numbers are >= 0; tables number fewer than 200).
inline int16_t DeadPackMark(int16_t table) {
  return static_cast<int16_t>(-2 - table);
}
inline int16_t DeadBatchMark(int16_t table) {
  return static_cast<int16_t>(-202 - table);
}

class TableCall {
 public:
  TableCall() noexcept = default;
  TableCall(const TableCall&) = delete;
  TableCall& operator=(const TableCall&) = delete;
  ~TableCall() {
    if (started) End();
  }

  // The end of the call: every index of every open table lets go of its position (pages are
  // only ever held under the index's lock), the proven record and the tried set are dropped,
  // every change the call began is ended, and every lock is given back. Safe to run twice; the
  // object can serve a next call after.
  void End() noexcept;

  CallLocks locks;
  CallChanges changes;
  CallSet tried;
  ProvenRecord proven;
  HeaderTailProof headerTail;
  CallJournal journal;
  // What the last LockTable that answered kRecoveryNeeded found.
  CallRecovery recovery;
  // Whether a CallScope ran the call (End has something to end).
  bool started = false;
  // How many times a LockTable of this call gave back a table's locks to keep the lock order.
  uint32_t lockRestarts = 0;
  // The table whose reads run without locks (table/lock_free_read.h), -1 none; and whether the
  // attempt asked for a lock it could not do without.
  int16_t lockFreeTable = -1;
  bool lockFreeIndexes = false;  // ... whose index pages it may read too
  bool lockFreeSpoiled = false;
};

// Installs a call in the engine's working variables for the scope's length (engine.call,
// engine.locks), and ends it when the scope closes. A script call made while a test drives the
// engine's functions directly nests: the outer call is the running one again afterwards.
class CallScope {
 public:
  explicit CallScope(TableCall& call) noexcept
      : call_(call), outer_(engine.call), outerLocks_(engine.locks) {
    call.started = true;
    engine.call = &call;
    engine.locks = &call.locks;
  }
  ~CallScope() {
    call_.End();
    call_.started = false;
    engine.call = outer_;
    engine.locks = outerLocks_;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  TableCall& call_;
  TableCall* outer_;
  CallLocks* outerLocks_;
};

// The call in progress (asserted to exist: every table operation runs inside one).
TableCall& RunningCall() noexcept;

}  // namespace tarnwick
