#include "index/index_open.h"

#include <cstring>

#include "expr/expression.h"
#include "index/index_file.h"
#include "index/page_cache.h"
#include "index/page_stack.h"
#include "index/record_hooks.h"
#include "storage/block.h"
#include "storage/change_record.h"
#include "storage/engine_variables.h"
#include "storage/error_cause.h"
#include "table/file_names.h"
#include "table/table_chains.h"
#include "table/table_lifecycle.h"
#include "table/table_locks.h"
#include "table/table_recovery.h"
#include "table/table_slot.h"
#include "util/date.h"
#include "util/number_text.h"

namespace tarnwick {

namespace {

bool OnChain(int16_t table, int16_t index) {
  return ForEachIndexOf(table, [index](int16_t i) { return i == index; }) >= 0;
}

// A failed open: the file closed, the slot freed, the code (when not 0) recorded. Answers -1.
int16_t AbandonOpen(int16_t index, int16_t code) {
  IndexSlot* slot = IndexAt(index);
  if (slot->fileHandle >= 0) {
    DetachChangeEntry(slot->fileHandle);
    FileClose(slot->fileHandle);
  }
  slot->fileHandle = kNoFile;
  ReleaseExpression(slot->keyProgram);
  slot->keyProgram = nullptr;
  FreeIndexSlot(index);
  if (code != kSuccess) RecordError(code);
  return kFailed;
}

// Reads the header fields. A read that fails outright is tried once more; any other count than
// 280 bytes is a short read.
int16_t ReadHeader(IndexSlot* slot) {
  uint8_t bytes[kIndexHeaderSize];
  int32_t got = FileReadAt(slot->fileHandle, 0, bytes, kIndexHeaderSize);
  if (got < 0) got = FileReadAt(slot->fileHandle, 0, bytes, kIndexHeaderSize);
  if (got != kIndexHeaderSize) return kReadFailed;
  DecodeIndexHeader(bytes, &slot->header);
  if (!IndexHeaderInRange(slot->header)) {
    return RecordCause(kNoIndex, "the file's header is not an index header");
  }
  // The root and every page counted must lie in the file: a larger count or a root outside it
  // is a damaged header, not pages to be read past the end.
  const int32_t size = FileSize(slot->fileHandle);
  const IndexHeader& h = slot->header;
  if (h.pageCount < 2 || h.pageCount > size / kIndexPageSize || h.rootPage < 1 ||
      h.rootPage >= h.pageCount) {
    return RecordCause(kNoIndex, "the index header's root or page count lies past the file's end");
  }
  return kSuccess;
}

// The key's type from an evaluation over a blank record, checked against the header. 0, or the
// code the open fails with (kFailed: the evaluator's code stands).
int16_t LearnKeyType(int16_t index) {
  const int16_t owner = IndexAt(index)->ownerTable;
  const auto length = static_cast<size_t>(TableAt(owner)->recordLength);
  auto* blank = static_cast<char*>(AllocBytes(length));
  if (blank == nullptr) return kNoMemory;
  std::memset(blank, ' ', length);
  IndexSlot* slot = IndexAt(index);
  const ExpressionValue value = EvaluateExpression(slot->keyProgram, owner, blank);
  FreeBlock(blank);
  const int16_t type = value.type;
  const int32_t valueLength = value.length;
  if (type < 0) return kFailed;
  const IndexHeader& h = slot->header;
  if (type == 'L') return kLogicalKey;
  if (type == 'C' && (h.numericKeys != 0 || valueLength != h.keyLength)) return kKeyMismatch;
  // A real key is 8 bytes: a header that reserves another length for it does not fit it.
  if (type != 'C' && (h.numericKeys == 0 || h.keyLength != kNumericKeyLength)) {
    return kKeyMismatch;
  }
  slot->keyType = static_cast<char>(type);
  return kSuccess;
}

}  // namespace

int16_t AllocateIndexSlot(const char* identity, const char* diskPath) noexcept {
  TableSlot* table = CurrentTable();
  const size_t identityLength = std::strlen(identity);
  const size_t pathLength = std::strlen(diskPath);
  auto* names = static_cast<char*>(AllocBytes(identityLength + pathLength + 2));
  if (names == nullptr) return kFailed;
  std::memcpy(names, identity, identityLength + 1);
  std::memcpy(names + identityLength + 1, diskPath, pathLength + 1);
  const int16_t n = PoolAllocate(&engine.indexPool, table->indexChain);
  if (n < 0) {
    FreeBlock(names);
    RecordError(kNoMemory);
    return kFailed;
  }
  CurrentTable()->indexChain = n;
  IndexSlot* slot = IndexAt(n);
  slot->fileHandle = kNoFile;
  slot->ownerTable = engine.currentTable;
  slot->topPage = -1;
  slot->changeMarked = 0;
  slot->changeWritten = 0;
  slot->fileName = names;
  slot->pageCache = nullptr;
  slot->changeCount = 0;
  return n;
}

void FreeIndexSlot(int16_t index) noexcept {
  FreeIndexPages(index);
  IndexSlot* slot = IndexAt(index);
  FreeBlock(slot->fileName);
  slot->fileName = nullptr;
  const int16_t owner = slot->ownerTable;
  const int16_t neighbour = PoolFree(&engine.indexPool, index);
  TableSlot* table = TableAt(owner);
  if (table->indexChain == index) table->indexChain = neighbour;
  if (table->activeIndex == index) table->activeIndex = -1;
}

int16_t FindOpenIndex(const char* name) noexcept {
  if (engine.tablePool == nullptr || engine.indexPool == nullptr) return -1;
  char composed[kMaxNameLength + 1];
  AddDefaultExtension(composed, name, kIndexExtension);
  int16_t found = -1;
  ForEachOpenTable([&](int16_t t) {
    found = ForEachIndexOf(
        t, [&](int16_t i) { return std::strcmp(IndexIdentity(IndexAt(i)), composed) == 0; });
    return found >= 0;
  });
  return found;
}

int16_t OpenIndex(const char* name, int16_t readOnly) noexcept {
  const int16_t open = FindOpenIndex(name);
  if (open >= 0) return open;
  if (CurrentTable() == nullptr) {
    RecordError(kNoCurrentTable);
    return kFailed;
  }
  char composed[kMaxNameLength + 1];
  AddDefaultExtension(composed, name, kIndexExtension);
  char path[kMaxNameLength + 1];
  if (!DiskFilePath(name, kIndexExtension, FileNameUse::kOpen, path)) {
    RecordCause(kCannotOpen, "index file name longer than 255 characters");
    AddCauseQuoted(name);
    return kFailed;
  }
  const int16_t n = AllocateIndexSlot(composed, path);
  if (n < 0) return kFailed;
  const FileHandle file = OpenDataFile(path, kOpenExisting, readOnly, "index file");
  if (file < 0) return AbandonOpen(n, kSuccess);
  IndexAt(n)->fileHandle = file;
  AttachChangeEntry(TableAt(IndexAt(n)->ownerTable)->fileHandle, file);
  // Under the index's lock: an index that a crash left mid-change is rebuilt on the way.
  if (AcquireTable(RunningCall(), engine.currentTable, TableAccess::kIndexRead) < 0)
    return AbandonOpen(n, kSuccess);
  int16_t code = ReadHeader(IndexAt(n));
  if (code != kSuccess) return AbandonOpen(n, code);
  // A rebuild compiled the key already.
  ReleaseExpression(IndexAt(n)->keyProgram);
  IndexAt(n)->keyProgram = nullptr;
  CompiledExpression* program = nullptr;
  if (CompileExpression(IndexAt(n)->header.keyExpression, IndexAt(n)->ownerTable, &program) < 0) {
    return AbandonOpen(n, kSuccess);
  }
  IndexAt(n)->keyProgram = program;
  code = LearnKeyType(n);
  if (code != kSuccess) return AbandonOpen(n, code == kFailed ? int16_t{kSuccess} : code);
  CurrentTable()->activeIndex = n;
  return n;
}

int16_t CloseIndex(int16_t index) noexcept {
  // A number from a script: an item of the pool that is in use, whose table is open and lists it.
  if (!PoolHolds(engine.indexPool, index)) {
    RecordError(kBadIndexNumber);
    return kFailed;
  }
  IndexSlot* slot = IndexAt(index);
  if (slot->ownerTable < 0 || !TableIsOpen(slot->ownerTable) || !OnChain(slot->ownerTable, index)) {
    RecordError(kBadIndexNumber);
    return kFailed;
  }
  ReleaseIndexPosition(index);
  slot = IndexAt(index);
  if (slot->fileHandle >= 0) {
    DetachChangeEntry(slot->fileHandle);
    if (FileClose(slot->fileHandle) < 0) {
      RecordError(kBadIndexNumber);
      return kFailed;
    }
    slot->fileHandle = kNoFile;
  }
  ReleaseExpression(slot->keyProgram);
  slot->keyProgram = nullptr;
  FreeIndexSlot(index);
  return kSuccess;
}

int16_t SelectIndex(int16_t index) noexcept {
  TableSlot* table = CurrentTable();
  if (table->activeIndex >= 0) ReleaseIndexPosition(table->activeIndex);
  table->activeIndex = index;
  return index;
}

int16_t CheckTableIndex(int16_t index) noexcept {
  if (index < 0 || CurrentTable() == nullptr || !OnChain(engine.currentTable, index)) {
    RecordCause(kNoIndex, "the index is not open on the current table");
    return kFailed;
  }
  return kSuccess;
}

char IndexKeyType(int16_t index) noexcept {
  return IndexAt(index)->keyType;
}

const uint8_t* ComputeIndexKey(int16_t index, const char* record) noexcept {
  const IndexSlot* slot = IndexAt(index);
  return IndexKeyOf(index, EvaluateExpression(slot->keyProgram, slot->ownerTable, record));
}

const uint8_t* IndexKeyOf(int16_t index, const ExpressionValue& value) noexcept {
  if (value.type < 0) return nullptr;
  auto* key = reinterpret_cast<uint8_t*>(value.text);
  if (value.type == 'N') {
    StoreKeyReal(key, TextToReal(value.text));
  } else if (value.type == 'D') {
    double day = 0;
    if (DateToDayNumber(value.text, &day) == -1) {
      RecordError(kBadDate);
      return nullptr;
    }
    StoreKeyReal(key, day);
  } else {
    // A text shorter than the key (an expression whose length varies) ends in zero bytes, so
    // that equal texts always give equal keys.
    const int32_t length = value.length;
    const int16_t keyLength = IndexAt(index)->header.keyLength;
    if (length < keyLength) std::memset(key + length, 0, static_cast<size_t>(keyLength - length));
  }
  return key;
}

}  // namespace tarnwick
