#include "storage/change_record.h"

#include <atomic>
#include <bit>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform_files.h"
#include "platform/platform_shared_memory.h"
#include "storage/file_locks.h"
#include "util/byte_order.h"

namespace tarnwick {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the change record's words are little-endian in memory");
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free,
              "other programs read the counters without a lock");

// Layout (docs/storage.md). Every word is 64-bit and aligned to 8.
constexpr size_t kRecordSize = 4096;
constexpr uint8_t kMagic[8] = {'T', 'W', 'C', 'H', 'A', 'N', 'G', 'E'};
constexpr uint32_t kVersion = 1;
constexpr size_t kMagicAt = 0;
constexpr size_t kVersionAt = 8;
constexpr size_t kEntryCountAt = 12;
constexpr size_t kBootAt = 16;
constexpr size_t kValidAt = 32;
constexpr size_t kTableEntryAt = 64;
constexpr size_t kIndexEntriesAt = 128;
constexpr size_t kIndexEntrySize = 32;
static_assert(kIndexEntriesAt + kChangeIndexEntries * kIndexEntrySize <= kRecordSize);
// Within an entry.
constexpr size_t kDeviceAt = 0;
constexpr size_t kInodeAt = 8;
constexpr size_t kBegunAt = 16;
constexpr size_t kEndedAt = 24;
constexpr size_t kStructureBegunAt = 32;  // the table's entry only
constexpr size_t kStructureEndedAt = 40;

// Lock bytes of the change record file: every attached program holds the presence byte shared;
// attaching and leaving take the set-up byte exclusive, so that one program at a time decides
// whether it is the first or the last.
constexpr int64_t kPresenceByte = kLockAreaStart;
constexpr int64_t kSetUpByte = kLockAreaStart + 1;

constexpr char kSuffix[] = "-shm";
constexpr size_t kPathCapacity = 4096 + sizeof kSuffix;

struct ChangeFile {
  ChangeMode mode = ChangeMode::kNone;
  bool pending = false;           // this handle began a change that it has not ended
  bool structurePending = false;  // ... of the structure pair too
  bool cleanBegin = false;        // the change began from the view, with nothing else in progress
  uint8_t* entry = nullptr;       // the file's entry in the mapped record
  ChangeView view;
  // A table's handle only: the mapping and the record's file.
  uint8_t* base = nullptr;
  platform::NativeFile record = platform::kNoNativeFile;
};

constexpr int kHandles = 32768;
ChangeFile* files[kHandles];

std::atomic<int32_t> killCountdown{0};
std::atomic<bool> killFromEnvironmentRead{false};

ChangeFile* Find(FileHandle handle) noexcept {
  return handle >= 0 && handle < kHandles ? files[handle] : nullptr;
}

std::atomic_ref<uint64_t> Word(uint8_t* at) noexcept {
  return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(at));
}

uint64_t Load(uint8_t* at) noexcept {
  return Word(at).load(std::memory_order_acquire);
}

void BeforeStore() noexcept {
  if (killCountdown.load(std::memory_order_relaxed) <= 0) return;
  if (killCountdown.fetch_sub(1) == 1) {
#ifdef SIGKILL
    std::raise(SIGKILL);
#endif
    std::abort();
  }
}

void Store(uint8_t* at, uint64_t value) noexcept {
  BeforeStore();
  Word(at).store(value, std::memory_order_release);
}

// The stores of laying a record out and of claiming an entry, made under the set-up byte: a
// program killed among them leaves a record the next first program lays out anew, or an entry
// claimed for a file with its counters settled.
void StoreQuietly(uint8_t* at, uint64_t value) noexcept {
  Word(at).store(value, std::memory_order_release);
}

uint64_t Add(uint8_t* at) noexcept {
  BeforeStore();
  return Word(at).fetch_add(1, std::memory_order_acq_rel);
}

void ReadKillFromEnvironment() noexcept {
  if (killFromEnvironmentRead.exchange(true)) return;
  const char* text = std::getenv("TARNWICK_SHM_KILL_AT");
  if (text != nullptr && *text != 0) killCountdown.store(std::atoi(text));
}

bool ForcedOff() noexcept {
  const char* text = std::getenv("TARNWICK_SHM");
  return text != nullptr && (std::strcmp(text, "off") == 0 || std::strcmp(text, "0") == 0);
}

bool RecordPath(const char* tablePath, char* path) noexcept {
  const size_t length = std::strlen(tablePath);
  if (length + sizeof kSuffix > kPathCapacity) return false;
  std::memcpy(path, tablePath, length);
  std::memcpy(path + length, kSuffix, sizeof kSuffix);
  return true;
}

ChangeCounters CountersAt(uint8_t* entry, bool table) noexcept {
  ChangeCounters c;
  // ended before begun: a change that ends between the two loads is then seen in progress
  // rather than missed.
  if (table) c.structureEnded = Load(entry + kStructureEndedAt);
  c.ended = Load(entry + kEndedAt);
  c.begun = Load(entry + kBegunAt);
  if (table) c.structureBegun = Load(entry + kStructureBegunAt);
  return c;
}

bool IsTableEntry(const ChangeFile* f) noexcept {
  return f->base != nullptr && f->entry == f->base + kTableEntryAt;
}

// A new record: everything zero (every counter settled, no index entry claimed) but the header
// and the table's identity; the valid word last.
void LayOut(uint8_t* base, uint64_t device, uint64_t inode) noexcept {
  StoreQuietly(base + kValidAt, 0);
  for (size_t at = 0; at < kRecordSize; at += 8) {
    if (at != kValidAt) StoreQuietly(base + at, 0);
  }
  uint8_t header[32] = {};
  std::memcpy(header + kMagicAt, kMagic, sizeof kMagic);
  StoreU32(header + kVersionAt, kVersion);
  StoreU32(header + kEntryCountAt, kChangeIndexEntries);
  platform::BootIdentity(header + kBootAt);
  for (size_t at = 0; at < sizeof header; at += 8)
    StoreQuietly(base + at, LoadU64(header + at));
  StoreQuietly(base + kTableEntryAt + kDeviceAt, device);
  StoreQuietly(base + kTableEntryAt + kInodeAt, inode);
  StoreQuietly(base + kValidAt, 1);
}

// Whether a record laid out by another program is one this program can read, for this file.
bool Fits(uint8_t* base, uint64_t device, uint64_t inode) noexcept {
  uint8_t header[16];
  StoreU64(header, Load(base + kMagicAt));
  StoreU64(header + 8, Load(base + kVersionAt));
  return std::memcmp(header, kMagic, sizeof kMagic) == 0 && LoadU32(header + 8) == kVersion &&
         LoadU32(header + 12) == kChangeIndexEntries && Load(base + kValidAt) == 1 &&
         Load(base + kTableEntryAt + kDeviceAt) == device &&
         Load(base + kTableEntryAt + kInodeAt) == inode;
}

// Opens, locks and maps the record for the table; the mode it could have. f->base and
// f->record are set for every mode but kNone and kMute.
ChangeMode Attach(ChangeFile* f, platform::NativeFile table, const char* tablePath, bool mayWrite) {
  const ChangeMode without = mayWrite ? ChangeMode::kMute : ChangeMode::kNone;
  uint64_t device = 0;
  uint64_t inode = 0;
  char path[kPathCapacity];
  if (!platform::SharesPagesLocally(table)) return ChangeMode::kNone;
  if (!platform::FileIdentity(table, &device, &inode) || !RecordPath(tablePath, path)) {
    return without;
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    bool writable = false;
    const platform::NativeFile record = platform::OpenOrCreateShared(path, table, &writable);
    if (record == platform::kNoNativeFile) return without;
    // Only a program that may write the record takes part: one that may not tells nothing, so
    // it may write no table either.
    if (!writable || !platform::Lock(record, kSetUpByte, 1, true, true)) {
      platform::Close(record);
      return without;
    }
    // The last program to leave deleted the file after this one opened it: a new one is made.
    if (platform::LostItsName(record)) {
      platform::Close(record);
      continue;
    }
    const bool first = platform::Lock(record, kPresenceByte, 1, true, false);
    bool fits = false;
    uint8_t* base = nullptr;
    if (first) {
      if (platform::SetSize(record, kRecordSize)) {
        base = static_cast<uint8_t*>(platform::MapShared(record, kRecordSize, true));
      }
      if (base != nullptr) {
        LayOut(base, device, inode);
        fits = true;
      }
      // Shared from now on, like every other attached program's. Where a lock cannot change
      // mode in place, a shared one over the exclusive one would leave the exclusive one held;
      // nobody can take the byte in between, since that needs the set-up byte.
      if (!platform::kLockConvertsInPlace) platform::Unlock(record, kPresenceByte, 1);
      platform::Lock(record, kPresenceByte, 1, false, true);
    } else if (platform::Lock(record, kPresenceByte, 1, false, true) &&
               platform::Size(record) >= static_cast<int64_t>(kRecordSize)) {
      base = static_cast<uint8_t*>(platform::MapShared(record, kRecordSize, true));
      fits = base != nullptr && Fits(base, device, inode);
    }
    platform::Unlock(record, kSetUpByte, 1);
    if (base == nullptr) {
      platform::Close(record);
      return without;
    }
    if (!fits) {
      // Another file's record (the table was replaced under it) or a damaged one: its counters
      // say nothing of this file, and its owners trust nothing of this file through it. The
      // presence stays held all the same: no program that opens this file after may lay the
      // record out anew for it (and trust it) while this one writes it untold.
      platform::UnmapShared(base, kRecordSize);
      f->record = record;
      return ChangeMode::kNone;
    }
    f->base = base;
    f->record = record;
    f->entry = base + kTableEntryAt;
    return ForcedOff() ? ChangeMode::kTell : ChangeMode::kTrust;
  }
  return without;
}

void Release(ChangeFile* f, const char* tablePath) noexcept {
  if (f->record == platform::kNoNativeFile) return;
  const platform::NativeFile record = f->record;
  char path[kPathCapacity];
  platform::Lock(record, kSetUpByte, 1, true, true);
  platform::Unlock(record, kPresenceByte, 1);
  // Unmapped first: Windows refuses to delete a file that is mapped.
  platform::UnmapShared(f->base, kRecordSize);
  if (platform::Lock(record, kPresenceByte, 1, true, false) && !platform::LostItsName(record) &&
      RecordPath(tablePath, path)) {
    platform::Delete(path);
  }
  f->base = nullptr;
  f->entry = nullptr;
  f->record = platform::kNoNativeFile;
  platform::Close(record);  // every lock of the record goes with it
}

ChangeView noView;

}  // namespace

void AttachChangeRecord(FileHandle table, const char* tablePath, bool mayWrite) noexcept {
  ReadKillFromEnvironment();
  if (table < 0 || table >= kHandles) return;
  delete files[table];
  auto* f = new (std::nothrow) ChangeFile;
  files[table] = f;
  if (f == nullptr) return;
  f->mode = Attach(f, table, tablePath, mayWrite);
}

void DetachChangeRecord(FileHandle table, const char* tablePath) noexcept {
  ChangeFile* f = Find(table);
  if (f == nullptr) return;
  EndFileChange(table);
  Release(f, tablePath);
  delete f;
  files[table] = nullptr;
}

void AttachChangeEntry(FileHandle table, FileHandle index) noexcept {
  const ChangeFile* owner = Find(table);
  if (index < 0 || index >= kHandles) return;
  delete files[index];
  auto* f = new (std::nothrow) ChangeFile;
  files[index] = f;
  if (f == nullptr || owner == nullptr) return;
  f->mode = owner->mode;
  if (owner->base == nullptr) return;
  uint64_t device = 0;
  uint64_t inode = 0;
  if (!platform::FileIdentity(index, &device, &inode)) {
    f->mode = owner->mode == ChangeMode::kTrust || owner->mode == ChangeMode::kTell
                  ? ChangeMode::kMute
                  : owner->mode;
    return;
  }
  // Entries are claimed under the set-up byte, so that two programs opening one index never
  // claim two entries for it. An entry is never given back while the record lives.
  platform::Lock(owner->record, kSetUpByte, 1, true, true);
  uint8_t* found = nullptr;
  for (int k = 0; k < kChangeIndexEntries && found == nullptr; ++k) {
    uint8_t* entry = owner->base + kIndexEntriesAt + k * kIndexEntrySize;
    const uint64_t held = Load(entry + kInodeAt);
    if (held == inode && Load(entry + kDeviceAt) == device) {
      found = entry;
    } else if (held == 0 && Load(entry + kDeviceAt) == 0) {
      StoreQuietly(entry + kDeviceAt, device);
      StoreQuietly(entry + kInodeAt, inode);
      found = entry;
    }
  }
  platform::Unlock(owner->record, kSetUpByte, 1);
  // No room: no program finds an entry for this file, so none trusts it.
  if (found == nullptr) f->mode = ChangeMode::kNone;
  f->entry = found;
}

void DetachChangeEntry(FileHandle index) noexcept {
  ChangeFile* f = Find(index);
  if (f == nullptr) return;
  EndFileChange(index);
  delete f;
  files[index] = nullptr;
}

ChangeMode ChangeModeOf(FileHandle file) noexcept {
  const ChangeFile* f = Find(file);
  return f == nullptr ? ChangeMode::kNone : f->mode;
}

bool ReadChangeCounters(FileHandle file, ChangeCounters* counters) noexcept {
  ChangeFile* f = Find(file);
  if (f == nullptr || f->entry == nullptr) return false;
  *counters = CountersAt(f->entry, IsTableEntry(f));
  return true;
}

ChangeView& ChangeViewOf(FileHandle file) noexcept {
  ChangeFile* f = Find(file);
  if (f == nullptr) {
    noView = ChangeView{};
    return noView;
  }
  return f->view;
}

bool ChangeUnchanged(FileHandle file) noexcept {
  ChangeFile* f = Find(file);
  if (f == nullptr || f->mode != ChangeMode::kTrust || f->entry == nullptr || !f->view.seen) {
    return false;
  }
  ChangeCounters expected = f->view.counters;
  if (f->pending) {
    if (!f->cleanBegin) return false;
    ++expected.begun;
    if (f->structurePending) ++expected.structureBegun;
  }
  return CountersAt(f->entry, IsTableEntry(f)) == expected;
}

bool NoteChangeView(FileHandle file, const ChangeCounters& before) noexcept {
  ChangeFile* f = Find(file);
  if (f == nullptr || f->mode != ChangeMode::kTrust || f->entry == nullptr || f->pending ||
      !before.Settled()) {
    return false;
  }
  if (!(CountersAt(f->entry, IsTableEntry(f)) == before)) return false;
  if (!f->view.seen || !(f->view.counters == before)) {
    f->view = ChangeView{};
    f->view.seen = true;
    f->view.counters = before;
  }
  return true;
}

bool BeginFileChange(FileHandle file, bool structure) noexcept {
  ChangeFile* f = Find(file);
  if (f == nullptr || f->entry == nullptr) return false;
  const bool table = IsTableEntry(f);
  if (f->pending) {
    if (structure && table && !f->structurePending) {
      Add(f->entry + kStructureBegunAt);
      f->structurePending = true;
      f->cleanBegin = false;
    }
    return false;
  }
  const ChangeCounters seen = CountersAt(f->entry, table);
  ChangeCounters old = seen;
  if (structure && table) old.structureBegun = Add(f->entry + kStructureBegunAt);
  old.begun = Add(f->entry + kBegunAt);
  f->pending = true;
  f->structurePending = structure && table;
  f->cleanBegin = f->view.seen && f->view.counters.Settled() && seen == f->view.counters &&
                  old == f->view.counters;
  if (!f->cleanBegin) f->view.seen = false;
  return true;
}

void EndFileChange(FileHandle file) noexcept {
  ChangeFile* f = Find(file);
  if (f == nullptr || f->entry == nullptr || !f->pending) return;
  const bool table = IsTableEntry(f);
  uint64_t oldStructure = 0;
  if (f->structurePending) oldStructure = Add(f->entry + kStructureEndedAt);
  const uint64_t oldEnded = Add(f->entry + kEndedAt);
  const ChangeCounters now = CountersAt(f->entry, table);
  ChangeCounters expected = f->view.counters;
  ++expected.begun;
  ++expected.ended;
  if (f->structurePending) {
    ++expected.structureBegun;
    ++expected.structureEnded;
  }
  // Nobody else began a change between this one's beginning and its end: the file is the view's
  // with this change in it.
  const bool clean = f->cleanBegin && oldEnded == f->view.counters.ended &&
                     (!f->structurePending || oldStructure == f->view.counters.structureEnded) &&
                     now == expected;
  f->pending = false;
  f->structurePending = false;
  f->cleanBegin = false;
  if (clean) {
    f->view.counters = expected;
  } else {
    f->view.seen = false;
  }
}

bool ChangeInProgressHere(FileHandle file) noexcept {
  const ChangeFile* f = Find(file);
  return f != nullptr && f->pending;
}

void SettleFileChange(FileHandle file) noexcept {
  ChangeFile* f = Find(file);
  if (f == nullptr || f->entry == nullptr) return;
  const bool table = IsTableEntry(f);
  const ChangeCounters now = CountersAt(f->entry, table);
  const uint64_t own = f->pending ? 1 : 0;
  const uint64_t ownStructure = f->structurePending ? 1 : 0;
  bool settled = false;
  if (now.begun - own != now.ended) {
    Store(f->entry + kEndedAt, now.begun - own);
    settled = true;
  }
  if (table && now.structureBegun - ownStructure != now.structureEnded) {
    Store(f->entry + kStructureEndedAt, now.structureBegun - ownStructure);
    settled = true;
  }
  // The view of a change this handle began stays as it was; any other view is gone once a dead
  // writer's change was settled (with nothing to settle, the counters are the view's or not).
  if (!f->pending && settled) f->view.seen = false;
}

void KillAtNthChangeStore(int32_t n) noexcept {
  killFromEnvironmentRead.store(true);
  killCountdown.store(n);
}

}  // namespace tarnwick
