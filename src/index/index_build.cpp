#include "index/index_build.h"

#include <cstring>

#include "expr/expression.h"
#include "storage/engine_variables.h"
#include "index/index_file.h"
#include "index/index_open.h"
#include "index/index_sharing.h"
#include "index/key_sort.h"
#include "index/page_cache.h"
#include "index/page_stack.h"
#include "storage/block.h"
#include "table/claims.h"
#include "table/file_names.h"
#include "index/record_hooks.h"
#include "table/record_storage.h"
#include "table/table_chains.h"
#include "table/table_lifecycle.h"
#include "table/table_slot.h"
#include "util/byte_order.h"

namespace tarnwick {

namespace {

// Levels of a tree: with at least five children per full inner page no table reaches this.
constexpr int16_t kMaxLevels = 16;

int16_t forcedKeysPerPage = 0;
int32_t forcedFirstPage = 0;

// The build in progress: one page image per level (page-pool items; level 0 is the leaf being
// filled), each counting its entries from -1 (empty).
struct TreeWriter {
  TreeWriter() {
    for (int16_t& level : levels)
      level = -1;
  }
  int16_t index = -1;
  int16_t levels[kMaxLevels];
  int16_t highest = 0;  // highest level in use
  int32_t next = 1;     // number of the next page written
};

TreeWriter writer;

uint8_t* LevelPage(int16_t level) {
  return PageAt(writer.levels[level])->page;
}

const IndexHeader& Header() {
  return IndexAt(writer.index)->header;
}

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

PageRun pageRun;

bool WritePageRun() {
  if (pageRun.count == 0) return true;
  const int64_t offset = static_cast<int64_t>(pageRun.first) * kIndexPageSize;
  const int32_t bytes = pageRun.count * kIndexPageSize;
  pageRun.count = 0;
  const bool written =
      offset <= INT32_MAX - bytes &&
      FileWriteAtUnflushed(IndexAt(writer.index)->fileHandle, static_cast<int32_t>(offset),
                           pageRun.bytes, bytes) == bytes;
  if (!written) RecordError(kWriteFailed);
  return written;
}

// Writes the level's image as page `next` (in file form) into the run of pages.
bool WriteLevelPage(int16_t level) {
  const int64_t offset = static_cast<int64_t>(writer.next) * kIndexPageSize;
  if (offset > INT32_MAX - kIndexPageSize) {
    RecordError(kWriteFailed);
    return false;
  }
  if (pageRun.count == PageRun::kPages ||
      (pageRun.count > 0 && writer.next != pageRun.first + pageRun.count)) {
    if (!WritePageRun()) return false;
  }
  if (pageRun.count == 0) pageRun.first = writer.next;
  uint8_t* copy = pageRun.bytes + static_cast<size_t>(pageRun.count) * kIndexPageSize;
  std::memcpy(copy, LevelPage(level), kIndexPageSize);
  ConvertPage(copy, IndexAt(writer.index)->header);
  ++pageRun.count;
  return true;
}

// A level taken into use: an empty image from the page pool.
bool OpenLevel(int16_t level) {
  if (level >= kMaxLevels) {
    RecordError(kInternalError);
    return false;
  }
  const int16_t owner = level == 0 ? -1 : writer.levels[level - 1];
  const int16_t n = PoolAllocate(&engine.pagePool, owner);
  if (n < 0) return false;
  writer.levels[level] = n;
  SetPageKeyCount(LevelPage(level), -1);
  writer.highest = level;
  return true;
}

// Adds an entry (leftPage, recordNumber, key) to the page of `level`. A page that already holds
// keysPerPage keys takes only the entry's child, as its extra pointer, and is then complete: it
// is written and passed up in turn with the same key (the largest key below it).
bool PushUpEntry(int16_t level, const uint8_t* entry) {
  if (level > writer.highest && !OpenLevel(level)) return false;
  const IndexHeader& h = Header();
  uint8_t* page = LevelPage(level);
  const int16_t count = static_cast<int16_t>(PageKeyCount(page) + 1);
  if (count < h.keysPerPage) {
    SetPageKeyCount(page, count);
    uint8_t* slot = PageEntry(page, h.entrySize, count);
    std::memcpy(slot, entry, static_cast<size_t>(h.entrySize));
    SetEntryRecord(slot, 0);
    return true;
  }
  SetPageKeyCount(page, h.keysPerPage);
  // The extra pointer of a full page may begin at offset 510, where only 16 bits fit: a larger
  // page number cannot be written in a form that reads back, so the build fails instead (the
  // table has more records than an index of this key length can hold).
  if (!SetEntryLeftPage(page, h.entrySize, h.keysPerPage, EntryLeftPage(entry))) {
    RecordError(kNoSortBuffer);
    return false;
  }
  if (!WriteLevelPage(level)) return false;
  uint8_t up[kIndexPageSize];
  std::memcpy(up, entry, static_cast<size_t>(h.entrySize));
  StoreU32(up, static_cast<uint32_t>(writer.next));
  ++writer.next;
  SetPageKeyCount(LevelPage(level), -1);
  return PushUpEntry(static_cast<int16_t>(level + 1), up);
}

// The upper levels once the leaves are written: each level's page that holds a key is written
// and stands for itself one level up; a page holding only its extra pointer is not written and
// its single child takes its place. The highest level's page (or that child) is the root.
bool FinishLevels() {
  for (int16_t level = 1;; ++level) {
    const IndexHeader& h = Header();
    uint8_t* page = LevelPage(level);
    const int16_t count = PageKeyCount(page);
    if (count > 0) {
      if (!WriteLevelPage(level)) return false;
      StoreU32(PageEntry(page, h.entrySize, count), static_cast<uint32_t>(writer.next));
      ++writer.next;
    }
    if (level == writer.highest) {
      IndexSlot* slot = IndexAt(writer.index);
      slot->header.rootPage = writer.next - 1;
      slot->header.pageCount = writer.next;
      return true;
    }
    if (count >= 0) {
      uint8_t up[kIndexPageSize];
      std::memcpy(up, PageEntry(LevelPage(level), h.entrySize, count),
                  static_cast<size_t>(h.entrySize));
      if (!PushUpEntry(static_cast<int16_t>(level + 1), up)) return false;
    }
  }
}

// Fills leaves from the merged keys and writes the tree. The number of key records written
// into leaves, or -1.
int32_t WriteTree(int16_t index) {
  writer = TreeWriter{};
  writer.index = index;
  pageRun.count = 0;
  writer.next = forcedFirstPage > 0 ? forcedFirstPage : 1;
  if (!OpenLevel(0)) return kFailed;
  SetPageKeyCount(LevelPage(0), 0);
  const IndexHeader& h = IndexAt(index)->header;
  const bool unique = h.uniqueFlag != 0;
  uint8_t previous[kMaxKeyLength];
  bool havePrevious = false;
  int32_t count = 0;
  for (;;) {
    int16_t i = 0;
    bool exhausted = false;
    for (; i < h.keysPerPage; ++i) {
      const uint8_t* record = NextMergedKey();
      if (record == nullptr) {
        exhausted = true;
        break;
      }
      if (unique && havePrevious &&
          std::memcmp(previous, record, static_cast<size_t>(h.keyLength)) == 0) {
        RecordError(kDuplicateKey);
        return kFailed;
      }
      std::memcpy(previous, record, static_cast<size_t>(h.keyLength));
      havePrevious = true;
      ++count;
      int32_t number;
      std::memcpy(&number, record + h.keyLength, 4);
      uint8_t* entry = PageEntry(LevelPage(0), h.entrySize, i);
      StoreU32(entry, 0);
      SetEntryRecord(entry, number);
      std::memcpy(EntryKey(entry), record, static_cast<size_t>(h.keyLength));
    }
    if (exhausted && i == 0 && writer.highest > 0) break;
    SetPageKeyCount(LevelPage(0), i);
    if (!WriteLevelPage(0)) return kFailed;
    // The key passed up is that of the leaf's last place: the largest key of a full leaf. A
    // partly filled leaf is the last one and its entry always ends as an extra pointer.
    uint8_t up[kIndexPageSize];
    std::memcpy(up, PageEntry(LevelPage(0), h.entrySize, h.keysPerPage - 1),
                static_cast<size_t>(h.entrySize));
    StoreU32(up, static_cast<uint32_t>(writer.next));
    ++writer.next;
    if (!PushUpEntry(1, up)) return kFailed;
  }
  return FinishLevels() && WritePageRun() ? count : kFailed;
}

void ReleaseLevels() {
  if (writer.levels[0] >= 0) PoolFreeChain(&engine.pagePool, writer.levels[0]);
  writer = TreeWriter{};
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

int16_t BuildIndex(int16_t index) noexcept {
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
  slot->changeCount = oldSize >= 0 && oldSize < kChangeCountOffset + kChangeCountSize
                          ? 0
                          : slot->changeCount + 1;
  ForgetIndexPages(index);
  // The header page goes first, with the change marker: from here until the header of the new
  // tree is written, a crash leaves a file that the next program to lock it rebuilds (its key
  // expression and unique flag are what a rebuild needs).
  IndexAt(index)->changeMarked = 1;
  if (WriteIndexHeader(index) < 0) return kFailed;
  if (SizeSortBuffer(IndexAt(index)->header.keyLength + 4, records) < 0) return kFailed;
  if (CollectRuns(index) < 0) {
    RemoveSortFile();
    return kFailed;
  }
  slot = IndexAt(index);
  if (FileSetSize(slot->fileHandle, kIndexPageSize) != kSuccess) {
    RemoveSortFile();
    RecordError(kWriteFailed);
    return kFailed;
  }
  const int32_t count = WriteTree(index);
  ReleaseLevels();
  if (!RemoveSortFile()) return kFailed;
  if (count < 0) return kFailed;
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

// Builds `index` of open table number `table`, or every index of the table when it is -1.
int16_t RebuildIndexesOf(int16_t table, int16_t index) {
  if (ClaimTableFile(table) < 0 || !AllocateRunTable()) return kFailed;
  bool failed = false;
  auto build = [&](int16_t i) {
    if (BuildIndex(i) < 0) failed = true;
    FreeSortBuffer();
    ReleaseIndexPosition(i);
  };
  if (index >= 0) {
    build(index);
  } else {
    ForEachIndexOf(table, build);
  }
  FillWorkingRecord(TableAt(table));
  FreeRunTable();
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
      RecordError(kCannotCreate);
      return kFailed;
    }
    if (CloseIndex(open) < 0) return kFailed;
  }
  if (CurrentTable() == nullptr) {
    RecordError(kCannotCreate);
    return kFailed;
  }
  char composed[kMaxNameLength + 1];
  AddDefaultExtension(composed, name, kIndexExtension);
  char path[kMaxNameLength + 1];
  if (!DiskFilePath(name, kIndexExtension, FileNameUse::kCreate, path)) {
    RecordError(kCannotCreate);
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
  if (file < 0) file = OpenDataFile(path, noOverwrite ? kCreateNew : kCreateOrReplace, 0);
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
