#include "table/table_journal.h"

#include <cstring>

#include "storage/engine_variables.h"
#include "storage/file_layer.h"
#include "storage/file_locks.h"
#include "table/table_locks.h"
#include "util/assert.h"
#include "util/byte_order.h"
#include "util/checksum.h"

namespace tarnwick {

namespace {

constexpr char kMagic[] = "TWJOURN1";
constexpr char kCompactionMagic[] = "TWJOURN2";
constexpr int32_t kMagicSize = 8;
constexpr int32_t kJournalHeaderSize = 36;
constexpr int32_t kSavedPrefix = 12;
constexpr int32_t kChecksumOffset = 32;
constexpr uint16_t kChunk = 32768;
constexpr char kSuffix[] = "-journal";
constexpr char kCompactSuffix[] = "-compact";

// The table file's path with a suffix added.
template <size_t N>
bool SuffixedPath(const char* tablePath, const char (&suffix)[N], char* destination, size_t size) {
  const size_t length = std::strlen(tablePath);
  if (length + N > size) return false;
  std::memcpy(destination, tablePath, length);
  std::memcpy(destination + length, suffix, N);
  return true;
}

// The table file's path sits after its field descriptors; the journal's is that plus "-journal".
bool JournalPath(const char* tablePath, char* destination, size_t size) {
  return SuffixedPath(tablePath, kSuffix, destination, size);
}

constexpr size_t kPathSize = 4096;

// Copies `count` bytes from one file to another in chunks, unflushed, adding them to the
// checksum. False on any short read or write.
bool Copy(FileHandle from, int32_t fromOffset, FileHandle to, int32_t toOffset, int32_t count,
          uint32_t* hash) {
  uint8_t buffer[kChunk];
  for (int32_t done = 0; done < count;) {
    const int32_t wanted = count - done < kChunk ? count - done : kChunk;
    if (FileReadAt(from, fromOffset + done, buffer, static_cast<uint16_t>(wanted)) != wanted) {
      return false;
    }
    if (hash != nullptr) *hash = Fnv(*hash, buffer, wanted);
    if (to != kNoFile && FileWriteAtUnflushed(to, toOffset + done, buffer, wanted) != wanted) {
      return false;
    }
    done += wanted;
  }
  return true;
}

struct JournalHeader {
  JournalKind kind;
  int32_t oldSize;
  int32_t offset;
  int32_t count;
  uint8_t prefix[kSavedPrefix];
};

// Reads and checks a journal: true when it is complete and its checksum holds.
bool ReadJournal(FileHandle journal, JournalHeader* header) {
  uint8_t bytes[kJournalHeaderSize];
  if (FileReadAt(journal, 0, bytes, kJournalHeaderSize) != kJournalHeaderSize) return false;
  if (std::memcmp(bytes, kMagic, kMagicSize) == 0) {
    header->kind = JournalKind::kMoveRecords;
  } else if (std::memcmp(bytes, kCompactionMagic, kMagicSize) == 0) {
    header->kind = JournalKind::kMemoCompaction;
  } else {
    return false;
  }
  header->oldSize = static_cast<int32_t>(LoadU32(bytes + 8));
  header->offset = static_cast<int32_t>(LoadU32(bytes + 12));
  header->count = static_cast<int32_t>(LoadU32(bytes + 16));
  std::memcpy(header->prefix, bytes + 20, kSavedPrefix);
  const uint32_t stored = LoadU32(bytes + kChecksumOffset);
  if (header->oldSize < kSavedPrefix || header->offset < kSavedPrefix || header->count < 0 ||
      header->offset > header->oldSize || header->count > header->oldSize - header->offset) {
    return false;
  }
  std::memset(bytes + kChecksumOffset, 0, 4);
  uint32_t hash = Fnv(kFnvStart, bytes, kJournalHeaderSize);
  if (!Copy(journal, kJournalHeaderSize, kNoFile, 0, header->count, &hash)) return false;
  return hash == stored;
}

// Puts the saved bytes back into the table file, then its 12 header bytes and old length, and
// flushes. True when every step succeeded.
bool ApplyJournal(FileHandle journal, FileHandle table, const JournalHeader& header) {
  if (!Copy(journal, kJournalHeaderSize, table, header.offset, header.count, nullptr)) {
    return false;
  }
  if (FileSetSize(table, header.oldSize) != kSuccess) return false;
  return FileWriteAt(table, 0, header.prefix, kSavedPrefix) == kSavedPrefix;
}

// The new memo file of the table's compaction, given the journal's path ("-journal" replaced by
// "-compact").
bool CompactedMemoOfJournal(const char* journalPath, char* destination, size_t size) {
  const size_t length = std::strlen(journalPath);
  const size_t suffix = sizeof kSuffix - 1;
  if (length < suffix || length - suffix + sizeof kCompactSuffix > size) return false;
  std::memcpy(destination, journalPath, length - suffix);
  std::memcpy(destination + length - suffix, kCompactSuffix, sizeof kCompactSuffix);
  return true;
}

// Rolls back through `table` when the journal at `path` is complete (a compaction's only while
// its new memo file has not replaced the old one); deletes the journal, after the new memo file
// of a compaction. 0, or -1 when a complete journal could not be applied or deleted.
//
// The order matters for a compaction whose recovery dies half way: the saved bytes go back before
// the new memo file is deleted, so a journal found without that file is always one whose table
// matches the memo file under the memo's name (the new one after the rename, the old one after a
// rollback).
int16_t RollBack(const char* path, FileHandle table) {
  const FileHandle journal = FileOpen(path, 1);
  if (journal < 0) return FileExists(path) ? kFailed : kSuccess;
  JournalHeader header;
  const bool complete = ReadJournal(journal, &header);
  char compacted[kPathSize];
  const bool compactedKnown = CompactedMemoOfJournal(path, compacted, sizeof compacted);
  bool undo = complete;
  if (complete && header.kind == JournalKind::kMemoCompaction) {
    if (!compactedKnown) {
      FileClose(journal);
      return kFailed;
    }
    undo = FileExists(compacted);
  }
  const bool applied = undo && ApplyJournal(journal, table, header);
  FileClose(journal);
  if (undo && !applied) return kFailed;
  // A new memo file whose journal never became complete was never named by the table.
  if (compactedKnown && FileExists(compacted) && FileDelete(compacted) != kSuccess) {
    return kFailed;
  }
  if (FileDelete(path) != kSuccess || SyncFolderOf(path) != kSuccess) return kFailed;
  return kSuccess;
}

}  // namespace

bool CompactedMemoPath(const char* tablePath, char* destination, size_t size) noexcept {
  return SuffixedPath(tablePath, kCompactSuffix, destination, size);
}

int16_t BeginTableJournal(CallJournal& open, int16_t number, TableSlot* table, int32_t firstChanged,
                          JournalKind kind) noexcept {
  TW_ASSERT(!open.active);
  char* activePath = open.path;
  const FileHandle file = table->fileHandle;
  const int32_t size = FileSize(file);
  if (size < 0 || firstChanged < kSavedPrefix || firstChanged > size ||
      !JournalPath(TableFilePath(table), activePath, CallJournal::kPathSize)) {
    RecordError(kWriteFailed);
    return kFailed;
  }
  // A journal still there belongs to an operation of this table that never finished and could
  // not be undone; it is not overwritten by a new one.
  const FileHandle journal = FileCreateExclusive(activePath);
  if (journal < 0) {
    RecordError(kWriteFailed);
    return kFailed;
  }
  open.active = true;
  open.table = number;
  uint8_t header[kJournalHeaderSize] = {};
  std::memcpy(header, kind == JournalKind::kMemoCompaction ? kCompactionMagic : kMagic, kMagicSize);
  StoreU32(header + 8, static_cast<uint32_t>(size));
  StoreU32(header + 12, static_cast<uint32_t>(firstChanged));
  StoreU32(header + 16, static_cast<uint32_t>(size - firstChanged));
  bool written = FileReadAt(file, 0, header + 20, kSavedPrefix) == kSavedPrefix;
  uint32_t hash = Fnv(kFnvStart, header, kJournalHeaderSize);
  written =
      written && Copy(file, firstChanged, journal, kJournalHeaderSize, size - firstChanged, &hash);
  StoreU32(header + kChecksumOffset, hash);
  // The header goes last and its write flushes the whole journal; then the folder, so that the
  // journal's name survives a power failure before the table is touched.
  written = written && FileWriteAt(journal, 0, header, kJournalHeaderSize) == kJournalHeaderSize;
  const bool closed = FileClose(journal) == kSuccess;
  if (!written || !closed || SyncFolderOf(activePath) != kSuccess) {
    FileDelete(activePath);
    open.active = false;
    RecordError(kWriteFailed);
    return kFailed;
  }
  return kSuccess;
}

int16_t EndTableJournal(CallJournal& open, [[maybe_unused]] int16_t number) noexcept {
  if (!open.active) return kSuccess;
  TW_ASSERT(open.table == number);
  if (FileDelete(open.path) != kSuccess || SyncFolderOf(open.path) != kSuccess) {
    RecordError(kWriteFailed);
    return kFailed;
  }
  open.active = false;
  return kSuccess;
}

int16_t AbandonTableJournal(CallJournal& open, [[maybe_unused]] int16_t number,
                            TableSlot* table) noexcept {
  if (!open.active) return kSuccess;
  TW_ASSERT(open.table == number);
  open.active = false;
  return RollBack(open.path, table->fileHandle);
}

bool TableJournalPresent(const char* tablePath) noexcept {
  char path[kPathSize];
  return JournalPath(tablePath, path, sizeof path) && FileExists(path);
}

void DiscardTableJournal(const char* tablePath) noexcept {
  char path[kPathSize];
  if (JournalPath(tablePath, path, sizeof path) && FileExists(path)) FileDelete(path);
}

int16_t RecoverTableJournal(CallLocks& locks, const char* tablePath) noexcept {
  char path[kPathSize];
  if (!JournalPath(tablePath, path, sizeof path) || !FileExists(path)) return kSuccess;
  // A handle of its own, read-write even for a read-only open: the journal is undone whoever
  // finds it. The whole-table lock keeps a program that is still packing from being undone.
  const FileHandle table = FileOpen(tablePath, 0);
  if (table < 0) return kSuccess;  // nothing this program may write: the open reads the table
  int16_t result = kSuccess;
  if (LockWholeTable(locks, table) != kSuccess || RollBack(path, table) != kSuccess) {
    result = kFailed;
  }
  if (FileClose(table) < 0) result = kFailed;
  if (result != kSuccess) RecordError(kRepairFailed);
  return result;
}

}  // namespace tarnwick
