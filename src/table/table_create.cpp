#include <cstring>

#include "storage/block.h"
#include "storage/engine_variables.h"
#include "storage/file_layer.h"
#include "table/file_names.h"
#include "table/memo_file.h"
#include "table/table_format.h"
#include "table/table_journal.h"
#include "table/table_lifecycle.h"
#include "util/byte_order.h"

namespace tarnwick {

namespace {

// Creates the table's memo file beside it: one block whose first word names the next free
// block, 1. 0, or -1 with the last error set.
int16_t CreateMemoFile(const char* tablePath, int16_t mode) {
  char memoPath[kMaxNameLength + 1];
  if (!SiblingFilePath(tablePath, kMemoExtension, FileNameUse::kCreate, memoPath)) {
    RecordCause(kCannotCreate, "memo file name longer than 255 characters for table");
    AddCauseQuoted(tablePath);
    return kFailed;
  }
  FileHandle memo = OpenDataFile(memoPath, mode, 0, "memo file");
  if (memo < 0) return kFailed;
  uint8_t block[kMemoBlockSize] = {};
  StoreU32(block, 1);
  bool written = FileWriteAt(memo, 0, block, kMemoBlockSize) == kMemoBlockSize;
  written = FileClose(memo) == kSuccess && written;
  return written ? static_cast<int16_t>(kSuccess) : Fail(kWriteFailed);
}

}  // namespace

int16_t CreateTable(const char* name, int16_t fieldCount, const FieldDescriptor* definitions,
                    int16_t noReplace) noexcept {
  if (!EnsureTablePools()) return kFailed;
  // The whole header (descriptors, 0x0D and 0x1A) is written as one block below 32,768 bytes.
  const int32_t headerSize = kDescriptorSize * static_cast<int32_t>(fieldCount) + 34;
  if (fieldCount < 1 || headerSize > kMaxHeaderLength) return Fail(kCannotCreate);

  char path[kMaxNameLength + 1];
  if (!DiskFilePath(name, kTableExtension, FileNameUse::kCreate, path)) {
    RecordCause(kCannotCreate, "table file name longer than 255 characters");
    AddCauseQuoted(name);
    return kFailed;
  }
  char composed[kMaxNameLength + 1];
  AddDefaultExtension(composed, name, kTableExtension);
  int16_t open = FindComposedTable(composed);
  if (open >= 0) {
    if (noReplace != 0) {
      RecordCause(kCannotCreate, "cannot create table file");
      AddCauseQuoted(composed);
      AddCauseWords(": a table of that name is open");
      return kFailed;
    }
    if (SelectTable(open) < 0 || CloseTable() < 0) return kFailed;
  }

  auto* block = static_cast<uint8_t*>(ZeroAlloc(static_cast<int16_t>(headerSize)));
  if (block == nullptr) return kFailed;
  const int32_t recordLength = BuildTableFile(block, fieldCount, definitions);
  const bool hasMemo = block[0] == kVersionWithMemo;
  if (recordLength > kMaxRecordLength) {
    // The header's 16-bit record length could not even say it; nothing is written.
    FreeBlock(block);
    return Fail(kRecordTooLong);
  }
  const int16_t mode = noReplace != 0 ? kCreateNew : kCreateOrReplace;
  FileHandle file = OpenDataFile(path, mode, 0, "table file");
  if (file < 0) {
    FreeBlock(block);
    return kFailed;
  }
  bool written = FileWriteAt(file, 0, block, headerSize) == headerSize;
  written = FileClose(file) == kSuccess && written;
  FreeBlock(block);
  if (!written) return Fail(kWriteFailed);
  // A journal of an earlier table of this name belongs to a file that is gone.
  DiscardTableJournal(path);
  if (hasMemo && CreateMemoFile(path, mode) < 0) return kFailed;
  // The path names the file just written and composes to the same identity as `name`.
  return OpenTable(path, 0);
}

}  // namespace tarnwick
