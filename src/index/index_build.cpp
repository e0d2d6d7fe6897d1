#include "index/index_build.h"

#include <cstring>
#include <new>

#include "expr/expression.h"
#include "index/index_file.h"
#include "index/index_open.h"
#include "index/index_sharing.h"
#include "index/key_cause.h"
#include "index/key_sort.h"
#include "index/page_cache.h"
#include "index/page_stack.h"
#include "index/record_hooks.h"
#include "storage/block.h"
#include "storage/engine_variables.h"
#include "table/claims.h"
#include "table/file_names.h"
#include "table/record_storage.h"
#include "table/table_chains.h"
#include "table/table_lifecycle.h"
#include "table/table_slot.h"
#include "util/byte_order.h"

namespace tarnwick {

namespace {

// Levels of a tree: with at least five children per full inner page no table reaches this.
constexpr int16_t kMaxLevels = 16;

// Test seams, process-wide settings (index_build.h).
int16_t forcedKeysPerPage = 0;
int32_t forcedFirstPage = 0;

// Pages are numbered in the order they are written, so the tree goes to the file in runs of
// consecutive pages: they gather here and go in one write when the run is full or the tree
// complete. All of them are written under the build's marker and flushed together before the
// header that clears it.
struct PageRun {
  static constexpr int32_t kPages = 64;
  int32_t first = 0;  // page number of bytes[0]
  int32_t count = 0;
  uint8_t bytes[kPages * kIndexPageSize];
};

// The tree being written: one page image per level (page-pool items; level 0 is the leaf being
// filled), each counting its entries from -1 (empty), the keys' source and the pages on their
// way to the file.
struct TreeWriter {
  TreeWriter(int16_t indexNumber, KeySort* keys) : index(indexNumber), sort(keys) {
    for (int16_t& level : levels)
      level = -1;
  }
  int16_t index;
  KeySort* sort;
  int16_t levels[kMaxLevels];
  int16_t highest = 0;  // highest level in use
  int32_t next = 1;     // number of the next page written
  PageRun pageRun;
};

uint8_t* LevelPage(const TreeWriter& w, int16_t level) {
  return PageAt(w.levels[level])->page;
}

IndexHeader& Header(const TreeWriter& w) {
  return IndexAt(w.index)->header;
}

bool WritePageRun(TreeWriter& w) {
  PageRun& run = w.pageRun;
  if (run.count == 0) return true;
  const int64_t offset = static_cast<int64_t>(run.first) * kIndexPageSize;
  const int32_t bytes = run.count * kIndexPageSize;
  run.count = 0;
  const bool written =
      offset <= INT32_MAX - bytes &&
      FileWriteAtUnflushed(IndexAt(w.index)->fileHandle, static_cast<int32_t>(offset), run.bytes,
                           bytes) == bytes;
  if (!written) RecordError(kWriteFailed);
  return written;
}

// Writes the level's image as page `next` (in file form) into the run of pages.
bool WriteLevelPage(TreeWriter& w, int16_t level) {
  PageRun& run = w.pageRun;
  const int64_t offset = static_cast<int64_t>(w.next) * kIndexPageSize;
  if (offset > INT32_MAX - kIndexPageSize) {
    RecordError(kWriteFailed);
    return false;
  }
  if (run.count == PageRun::kPages || (run.count > 0 && w.next != run.first + run.count)) {
    if (!WritePageRun(w)) return false;
  }
  if (run.count == 0) run.first = w.next;
  uint8_t* copy = run.bytes + static_cast<size_t>(run.count) * kIndexPageSize;
  std::memcpy(copy, LevelPage(w, level), kIndexPageSize);
  ConvertPage(copy, Header(w));
  ++run.count;
  return true;
}

// A level taken into use: an empty image from the page pool.
bool OpenLevel(TreeWriter& w, int16_t level) {
  if (level >= kMaxLevels) {
    RecordError(kInternalError);
    return false;
  }
  const int16_t owner = level == 0 ? -1 : w.levels[level - 1];
  const int16_t n = PoolAllocate(&engine.pagePool, owner);
  if (n < 0) return false;
  w.levels[level] = n;
  SetPageKeyCount(LevelPage(w, level), -1);
  w.highest = level;
  return true;
}

// Adds an entry (leftPage, recordNumber, key) to the page of `level`. A page that already holds
// keysPerPage keys takes only the entry's child, as its extra pointer, and is then complete: it
// is written and passed up in turn with the same key (the largest key below it).
bool PushUpEntry(TreeWriter& w, int16_t level, const uint8_t* entry) {
  if (level > w.highest && !OpenLevel(w, level)) return false;
  IndexHeader& h = Header(w);
  uint8_t* page = LevelPage(w, level);
  const int16_t count = static_cast<int16_t>(PageKeyCount(page) + 1);
  if (count < h.keysPerPage) {
    SetPageKeyCount(page, count);
    uint8_t* slot = PageEntry(page, h.entrySize, count);
    std::memcpy(slot, entry, static_cast<size_t>(h.entrySize));
    SetEntryRecord(slot, 0);
    return true;
  }
  SetPageKeyCount(page, h.keysPerPage);
  // The extra pointer of a full page may begin at offset 510: a page number above 65535 there
  // marks the index (wide children), and its header is written with the mark when the tree is
  // complete.
  SetChildPage(page, &h, h.keysPerPage, EntryLeftPage(entry));
  if (!WriteLevelPage(w, level)) return false;
  uint8_t up[kIndexPageSize];
  std::memcpy(up, entry, static_cast<size_t>(h.entrySize));
  StoreU32(up, static_cast<uint32_t>(w.next));
  ++w.next;
  SetPageKeyCount(LevelPage(w, level), -1);
  return PushUpEntry(w, static_cast<int16_t>(level + 1), up);
}

// The upper levels once the leaves are written: each level's page that holds a key is written
// and stands for itself one level up; a page holding only its extra pointer is not written and
// its single child takes its place. The highest level's page (or that child) is the root.
bool FinishLevels(TreeWriter& w) {
  for (int16_t level = 1;; ++level) {
    IndexHeader& h = Header(w);
    uint8_t* page = LevelPage(w, level);
    const int16_t count = PageKeyCount(page);
    if (count > 0) {
      if (!WriteLevelPage(w, level)) return false;
      SetChildPage(page, &h, count, w.next);
      ++w.next;
    }
    if (level == w.highest) {
      IndexSlot* slot = IndexAt(w.index);
      slot->header.rootPage = w.next - 1;
      slot->header.pageCount = w.next;
      return true;
    }
    if (count >= 0) {
      uint8_t up[kIndexPageSize];
      std::memcpy(up, PageEntry(LevelPage(w, level), h.entrySize, count),
                  static_cast<size_t>(h.entrySize));
      if (!PushUpEntry(w, static_cast<int16_t>(level + 1), up)) return false;
    }
  }
}

// Fills leaves from the merged keys and writes the tree. The number of key records written
// into leaves, or -1.
int32_t FillTree(TreeWriter& w) {
  w.next = forcedFirstPage > 0 ? forcedFirstPage : 1;
  if (!OpenLevel(w, 0)) return kFailed;
  SetPageKeyCount(LevelPage(w, 0), 0);
  const IndexHeader& h = Header(w);
  const bool unique = h.uniqueFlag != 0;
  uint8_t previous[kMaxKeyLength];
  bool havePrevious = false;
  int32_t count = 0;
  for (;;) {
    int16_t i = 0;
    bool exhausted = false;
    for (; i < h.keysPerPage; ++i) {
      const uint8_t* record = NextMergedKey(w.sort);
      if (record == nullptr) {
        exhausted = true;
        break;
      }
      if (unique && havePrevious &&
          std::memcmp(previous, record, static_cast<size_t>(h.keyLength)) == 0) {
        RecordDuplicateKey(w.index, record);
        return kFailed;
      }
      std::memcpy(previous, record, static_cast<size_t>(h.keyLength));
      havePrevious = true;
      ++count;
      int32_t number;
      std::memcpy(&number, record + h.keyLength, 4);
      uint8_t* entry = PageEntry(LevelPage(w, 0), h.entrySize, i);
      StoreU32(entry, 0);
      SetEntryRecord(entry, number);
      std::memcpy(EntryKey(entry), record, static_cast<size_t>(h.keyLength));
    }
    // A sort file that could not be read ends the keys early: the tree is not complete.
    if (exhausted && SortFailed(w.sort)) return kFailed;
    if (exhausted && i == 0 && w.highest > 0) break;
    SetPageKeyCount(LevelPage(w, 0), i);
    if (!WriteLevelPage(w, 0)) return kFailed;
    // The key passed up is that of the leaf's last place: the largest key of a full leaf. A
    // partly filled leaf is the last one and its entry always ends as an extra pointer.
    uint8_t up[kIndexPageSize];
    std::memcpy(up, PageEntry(LevelPage(w, 0), h.entrySize, h.keysPerPage - 1),
                static_cast<size_t>(h.entrySize));
    StoreU32(up, static_cast<uint32_t>(w.next));
    ++w.next;
    if (!PushUpEntry(w, 1, up)) return kFailed;
  }
  return FinishLevels(w) && WritePageRun(w) ? count : kFailed;
}

// Writes the tree of `index` from the sort's merged keys. The number of key records written
// into leaves, or -1.
int32_t WriteTree(int16_t index, KeySort* sort) {
  void* memory = AllocBytes(sizeof(TreeWriter));
  if (memory == nullptr) return kFailed;
  auto* w = new (memory) TreeWriter(index, sort);
  // A tree that needs no page above 65535 in a full page's last child stays unmarked.
  IndexAt(index)->header.wideChildren = false;
  const int32_t count = FillTree(*w);
  if (w->levels[0] >= 0) PoolFreeChain(&engine.pagePool, w->levels[0]);
  w->~TreeWriter();
  FreeBlock(w);
  return count;
}

void FillWorkingRecord(TableSlot* table) {
  std::memset(WorkingRecord(table), ' ', static_cast<size_t>(table->recordLength));
}

}  // namespace

void SetKeysPerPageForTesting(int16_t keysPerPage) noexcept {
  forcedKeysPerPage = keysPerPage;
}

void SetFirstPageForTesting(int32_t page) noexcept {
  forcedFirstPage = page;
}

int16_t PrepareKeyLayout(int16_t index) noexcept {
  const int16_t owner = IndexAt(index)->ownerTable;
  FillWorkingRecord(TableAt(owner));
  const ExpressionValue value =
      EvaluateExpression(IndexAt(index)->keyProgram, owner, WorkingRecord(TableAt(owner)));
  if (IndexKeyOf(index, value) == nullptr) return kFailed;
  const int16_t type = value.type;
  IndexSlot* slot = IndexAt(index);
  slot->keyType = static_cast<char>(type);
  const bool real = type == 'D' || type == 'N';
  slot->header.numericKeys = real ? 1 : 0;
  const int32_t length = real ? kNumericKeyLength : type == 'C' ? value.length : 0;
  if (length < 1 || length > kMaxKeyLength) {
    RecordError(kBadKeyLength);
    return kFailed;
  }
  slot->header.keyLength = static_cast<int16_t>(length);
  slot->header.entrySize = EntrySizeFor(slot->header.keyLength);
  slot->header.keysPerPage = KeysPerPageFor(slot->header.entrySize);
  if (forcedKeysPerPage >= kMinKeysPerPage &&
      forcedKeysPerPage * slot->header.entrySize <= kEntryRoom) {
    slot->header.keysPerPage = forcedKeysPerPage;
  }
  return kSuccess;
}

namespace {

// Whatever a failed build wrote after the header goes, so that no partial tree stays in the file
// (and a full disk gets its space back); the header keeps the change marker, which asks the
// next program for a rebuild. The sort file goes too. Always -1.
int16_t FailBuild(int16_t index, KeySort* sort, bool cutTree) {
  const int16_t code = engine.lastError;
  RemoveSortFile(sort);
  if (cutTree) FileSetSize(IndexAt(index)->fileHandle, kIndexPageSize);
  RecordError(code);
  return kFailed;
}

}  // namespace

int16_t BuildIndex(int16_t index, KeySort* sort) noexcept {
  IndexSlot* slot = IndexAt(index);
  ReleaseExpression(slot->keyProgram);
  slot->keyProgram = nullptr;
  CompiledExpression* program = nullptr;
  if (CompileExpression(slot->header.keyExpression, slot->ownerTable, &program) < 0) {
    return kFailed;
  }
  IndexAt(index)->keyProgram = program;
  if (PrepareKeyLayout(index) < 0) return kFailed;
  const int32_t records = TableRecordCount(IndexAt(index)->ownerTable);
  if (records < 0) return kFailed;
  // A file built anew holds change count 0; a build over an existing index counts on from the
  // count found at the lock, so that a program keeping pages of the old tree lets them go.
  const int32_t oldSize = FileSize(IndexAt(index)->fileHandle);
  slot = IndexAt(index);
  slot->changeCount =
      oldSize >= 0 && oldSize < kChangeCountOffset + kChangeCountSize ? 0 : slot->changeCount + 1;
  ForgetIndexPages(index);
  // The header page goes first, with the change marker: from here until the header of the new
  // tree is written, a crash leaves a file that the next program to lock it rebuilds (its key
  // expression and unique flag are what a rebuild needs). It is flushed before the file is cut
  // to it: a power failure could otherwise keep the cut and lose the marker, leaving the old
  // header over a tree that is gone.
  IndexAt(index)->changeMarked = 1;
  if (WriteIndexHeader(index) < 0) return kFailed;
  if (FileFlush(IndexAt(index)->fileHandle) != kSuccess) {
    RecordError(kWriteFailed);
    return kFailed;
  }
  if (SizeSortBuffer(sort, IndexAt(index)->header.keyLength + 4) < 0) return kFailed;
  if (CollectRuns(sort, index) < 0) return FailBuild(index, sort, false);
  slot = IndexAt(index);
  if (FileSetSize(slot->fileHandle, kIndexPageSize) != kSuccess) {
    RecordError(kWriteFailed);
    return FailBuild(index, sort, false);
  }
  const int32_t count = WriteTree(index, sort);
  if (count < 0) return FailBuild(index, sort, true);
  if (!RemoveSortFile(sort)) return kFailed;
  slot = IndexAt(index);
  // Every page of the tree is on the disk before the header that names it clears the marker.
  if (FileFlush(slot->fileHandle) != kSuccess) {
    RecordError(kWriteFailed);
    return kFailed;
  }
  const int64_t size = static_cast<int64_t>(slot->header.pageCount) * kIndexPageSize;
  // The tree is on the disk: the header that names it and clears the marker completes the build
  // in one write.
  slot->changeMarked = 0;
  if (size > INT32_MAX || FileSetSize(slot->fileHandle, static_cast<int32_t>(size)) != kSuccess ||
      WriteIndexHeader(index) < 0) {
    IndexAt(index)->changeMarked = 1;
    RecordError(kWriteFailed);
    return kFailed;
  }
  slot->changeWritten = 0;  // the count is written: the build is complete
  if (count != records && slot->header.uniqueFlag == 0) {
    RecordError(kInternalError);
    return kFailed;
  }
  return kSuccess;
}

namespace {

// Builds `index` of open table number `table`, or every index of the table when it is -1, all
// with one sort's state.
int16_t RebuildIndexesOf(int16_t table, int16_t index) {
  if (ClaimTableFile(table) < 0) return kFailed;
  KeySort* sort = BeginKeySort();
  if (sort == nullptr) return kFailed;
  bool failed = false;
  auto build = [&](int16_t i) {
    if (BuildIndex(i, sort) < 0) failed = true;
    FreeSortBuffer(sort);
    ReleaseIndexPosition(i);
  };
  if (index >= 0) {
    build(index);
  } else {
    ForEachIndexOf(table, build);
  }
  FillWorkingRecord(TableAt(table));
  EndKeySort(sort);
  return failed ? kFailed : kSuccess;
}

}  // namespace

int16_t RebuildIndexes(int16_t index) noexcept {
  if (engine.tablePool == nullptr) {
    RecordError(kNoCurrentTable);
    return kFailed;
  }
  // Every position goes: the build takes its page images from the page pool.
  ForEachOpenTable([](int16_t t) { ReleaseIndexPositions(t); });
  if (index >= 0) return RebuildIndexesOf(IndexAt(index)->ownerTable, index);
  if (CurrentTable() == nullptr) {
    RecordError(kNoCurrentTable);
    return kFailed;
  }
  return RebuildIndexesOf(engine.currentTable, -1);
}

int16_t RebuildTableIndexes(int16_t table) noexcept {
  if (TableAt(table)->indexChain < 0) return kSuccess;
  ForEachOpenTable([](int16_t t) { ReleaseIndexPositions(t); });
  return RebuildIndexesOf(table, -1);
}

int16_t CreateIndex(const char* name, const char* expression, bool unique,
                    bool noOverwrite) noexcept {
  const int16_t open = FindOpenIndex(name);
  if (open >= 0) {
    if (noOverwrite) {
      RecordCause(kCannotCreate, "cannot create index file");
      AddCauseQuoted(name);
      AddCauseWords(": an index of that name is open");
      return kFailed;
    }
    if (CloseIndex(open) < 0) return kFailed;
  }
  if (CurrentTable() == nullptr) {
    RecordCause(kCannotCreate, "no current table for the new index");
    AddCauseQuoted(name);
    return kFailed;
  }
  char composed[kMaxNameLength + 1];
  AddDefaultExtension(composed, name, kIndexExtension);
  char path[kMaxNameLength + 1];
  if (!DiskFilePath(name, kIndexExtension, FileNameUse::kCreate, path)) {
    RecordCause(kCannotCreate, "index file name longer than 255 characters");
    AddCauseQuoted(name);
    return kFailed;
  }
  const int16_t n = AllocateIndexSlot(composed, path);
  if (n < 0) return kFailed;
  IndexSlot* slot = IndexAt(n);
  slot->header.uniqueFlag = unique ? kUniqueFlag : 0;
  const size_t length = strnlen(expression, kKeyExpressionSize - 1);
  std::memcpy(slot->header.keyExpression, expression, length);
  slot->header.keyExpression[length] = 0;
  // An existing file is rebuilt where it is rather than deleted and made anew: another program
  // that has it open keeps working on the one file, and its lock and change marker guard the
  // build. (A file made anew has nothing to guard.)
  FileHandle file = kNoFile;
  if (!noOverwrite && FileExists(path)) file = FileOpen(path, 0);
  if (file < 0)
    file = OpenDataFile(path, noOverwrite ? kCreateNew : kCreateOrReplace, 0, "index file");
  if (file < 0) {
    CloseIndex(n);
    return kFailed;
  }
  IndexAt(n)->fileHandle = file;
  // The file's old content, a change marker included, is this build's to replace.
  IndexAt(n)->changeMarked = 1;
  if (RebuildIndexes(n) < 0) {
    const int16_t code = engine.lastError;
    CloseIndex(n);
    RecordError(code);
    return kFailed;
  }
  SelectIndex(n);
  return n;
}

}  // namespace tarnwick
