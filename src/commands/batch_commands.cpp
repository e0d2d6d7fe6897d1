#include "commands/batch_commands.h"

#include <cstring>

#include "commands/arguments.h"
#include "commands/filter_commands.h"
#include "commands/result.h"
#include "commands/text_builder.h"
#include "expr/direct_filter.h"
#include "storage/block.h"
#include "storage/engine_variables.h"
#include "table/batch_append.h"
#include "table/field_access.h"
#include "table/field_values.h"
#include "table/index_hooks.h"
#include "table/memo_file.h"
#include "table/navigation.h"
#include "table/record_storage.h"
#include "table/table_format.h"
#include "table/table_locks.h"
#include "table/table_recovery.h"
#include "table/table_slot.h"

namespace tarnwick {

namespace {

// A table has at most this many fields (its header is at most 32,767 bytes).
constexpr int kMaxColumns = 1024;

// The fields a command names, in order.
struct Columns {
  int16_t fields[kMaxColumns];
  int count = 0;
};

// The fields of a comma-separated list of names (blanks around a name ignored), or every field
// of the table for a blank list. kSuccess, or kFieldNotFound with *unknown the name not found
// (NUL-terminated, at most 10 characters).
int16_t ReadColumns(const TableSlot* table, const char* list, Columns* columns, char* unknown) {
  columns->count = 0;
  const char* p = list;
  while (*p == ' ')
    ++p;
  if (*p == 0) {
    for (int16_t i = 0; i < table->fieldCount && i < kMaxColumns; ++i)
      columns->fields[columns->count++] = i;
    return kSuccess;
  }
  while (true) {
    while (*p == ' ')
      ++p;
    const char* end = std::strchr(p, ',');
    const size_t length = end == nullptr ? std::strlen(p) : static_cast<size_t>(end - p);
    char name[16] = {};
    std::memcpy(name, p, length < 11 ? length : 11);
    for (int i = static_cast<int>(std::strlen(name)) - 1; i >= 0 && name[i] == ' '; --i)
      name[i] = 0;
    const int16_t field = FindTableField(table, name);
    if (field < 0 || std::strlen(name) > 10 || columns->count == kMaxColumns) {
      std::memcpy(unknown, name, 11);
      unknown[10] = 0;
      return kFieldNotFound;
    }
    columns->fields[columns->count++] = field;
    if (end == nullptr) return kSuccess;
    p = end + 1;
  }
}

// The refusal of a batch: "CODE POSITION FIELD" (position from 1; the field's name, or nothing),
// the status the code.
void Refuse(EngineCall& call, int16_t code, int32_t position, const char* field) {
  char text[64];
  int length = NumberToText(code, text);
  text[length++] = ' ';
  length += NumberToText(position, text + length);
  if (field != nullptr && field[0] != 0) {
    text[length++] = ' ';
    const size_t nameLength = strnlen(field, 10);
    std::memcpy(text + length, field, nameLength);
    length += static_cast<int>(nameLength);
  }
  RecordError(code);
  SetStatus(code);
  SetResultText(call, text, length);
}

// Reads the records of the data text one after the other.
class RecordReader {
 public:
  RecordReader(const char* data, int32_t length) noexcept : at_(data), end_(data + length) {}
  // The next record's text (its values and the US between them), false after the last one. An
  // empty text after the last RS is no record.
  bool Next(const char** record, int32_t* length) noexcept {
    if (at_ >= end_) return false;
    const char* stop = static_cast<const char*>(std::memchr(at_, kRecordSeparator, end_ - at_));
    if (stop == nullptr) stop = end_;
    *record = at_;
    *length = static_cast<int32_t>(stop - at_);
    at_ = stop < end_ ? stop + 1 : end_;
    return true;
  }

 private:
  const char* at_;
  const char* end_;
};

// What building one record image found.
struct Built {
  int16_t code = kSuccess;  // kSuccess, kValueDoesNotFit, kTextTooLong or kFieldNotFound
  int16_t field = -1;       // the field refused
};

// Builds the image of one record from its text into `image` (blank first); memo values are
// listed in `memos` (room for columns.count) as image `image` number `imageNumber`.
Built BuildImage(const TableSlot* table, const Columns& columns, const char* text, int32_t length,
                 char* image, int32_t imageNumber, BatchMemo* memos, int32_t* memoCount) {
  Built built;
  std::memset(image, ' ', static_cast<size_t>(table->recordLength));
  image[0] = kLiveFlag;
  const char* p = text;
  const char* end = text + length;
  for (int c = 0; p <= end; ++c) {
    const char* stop = static_cast<const char*>(std::memchr(p, kUnitSeparator, end - p));
    if (stop == nullptr) stop = end;
    const auto valueLength = static_cast<int32_t>(stop - p);
    if (c >= columns.count) {
      // More values than fields named: refused unless the extra one is empty at the very end.
      if (valueLength == 0 && stop == end) break;
      built.code = kFieldNotFound;
      return built;
    }
    const int16_t i = columns.fields[c];
    const FieldDescriptor& field = table->fields[i];
    if (field.type == 'M') {
      if (valueLength > kMaxMemoWrite) {
        built = {kTextTooLong, i};
        return built;
      }
      if (std::memchr(p, kMemoEnd, static_cast<size_t>(valueLength)) != nullptr) {
        built = {kValueDoesNotFit, i};
        return built;
      }
      if (valueLength > 0 && memos != nullptr) {
        memos[(*memoCount)++] = BatchMemo{imageNumber, i, p, valueLength};
      }
    } else if (StoreStrictValue(field, image, p, valueLength) != kSuccess) {
      built = {kValueDoesNotFit, i};
      return built;
    }
    if (stop == end) break;
    p = stop + 1;
  }
  return built;
}

int32_t MemoColumns(const TableSlot* table, const Columns& columns) {
  int32_t count = 0;
  for (int c = 0; c < columns.count; ++c)
    count += table->fields[columns.fields[c]].type == 'M' ? 1 : 0;
  return count;
}

// The blocks of one durable step: its record images (and room for the end-of-file byte) and
// its memo texts.
class StepBuffers {
 public:
  StepBuffers() = default;
  StepBuffers(const StepBuffers&) = delete;
  StepBuffers& operator=(const StepBuffers&) = delete;
  ~StepBuffers() {
    FreeBlock(images);
    FreeBlock(memos);
  }
  bool Make(int32_t records, int32_t recordLength, int32_t memoColumns) {
    images = static_cast<char*>(AllocBytes(static_cast<size_t>(records) * recordLength + 1));
    memos = static_cast<BatchMemo*>(AllocBytes(
        static_cast<size_t>(records) * (memoColumns > 0 ? memoColumns : 1) * sizeof(BatchMemo)));
    return images != nullptr && memos != nullptr;
  }
  char* images = nullptr;
  BatchMemo* memos = nullptr;
};

// The unique keys of every record of the batch against each other and the indexes, under the
// indexes' read locks. As BatchKeysRefused answers, with *refused the record (from 0).
int16_t CheckWholeBatchKeys(EngineCall& call, int16_t number, const Columns& columns,
                            const char* data, int32_t dataLength, int32_t total, int32_t* refused) {
  const int32_t length = TableAt(number)->recordLength;
  auto* images =
      static_cast<char*>(AllocBytes(static_cast<size_t>(total) * static_cast<size_t>(length) + 1));
  if (images == nullptr) return Fail(kNoMemory);
  RecordReader reader(data, dataLength);
  const char* text = nullptr;
  int32_t textLength = 0;
  for (int32_t i = 0; i < total && reader.Next(&text, &textLength); ++i) {
    BuildImage(TableAt(number), columns, text, textLength,
               images + static_cast<int64_t>(i) * length, i, nullptr, nullptr);
  }
  int16_t v = AcquireTable(call, number, TableAccess::kIndexRead);
  if (v == kSuccess) v = IndexSteps().batchKeysRefused(number, images, total, refused);
  FreeBlock(images);
  UnlockTable(call, number);
  return v;
}

}  // namespace

void CmdAppendRecords(EngineCall& call) noexcept {
  TableSlot* table = CurrentTableOrError();
  if (table == nullptr) {
    FinishCommand(call, kFailed);
    return;
  }
  const int16_t number = engine.currentTable;
  Columns columns;
  char unknown[11] = {};
  if (ReadColumns(table, ArgumentText(call, 2), &columns, unknown) != kSuccess) {
    Refuse(call, kFieldNotFound, 0, unknown);
    return;
  }
  const char* data = ArgumentText(call, 3);
  const int32_t dataLength = ArgumentLength(call, 3);
  const int32_t length = table->recordLength;
  const int32_t memoColumns = MemoColumns(table, columns);
  const int32_t stepRecords = kBatchStepBytes / length > 0 ? kBatchStepBytes / length : 1;
  StepBuffers step;
  if (!step.Make(stepRecords, length, memoColumns)) {
    FinishCommand(call, Fail(kNoMemory));
    return;
  }
  // Every record is checked before the first is written: a refused one refuses them all.
  RecordReader check(data, dataLength);
  const char* text = nullptr;
  int32_t textLength = 0;
  int32_t total = 0;
  while (check.Next(&text, &textLength)) {
    ++total;
    const Built built =
        BuildImage(table, columns, text, textLength, step.images, 0, nullptr, nullptr);
    if (built.code != kSuccess) {
      Refuse(call, built.code, total, built.field >= 0 ? table->fields[built.field].name : "");
      return;
    }
  }
  // A batch of several steps has its unique keys checked as a whole first, so that a key it
  // holds twice refuses it before its first step is written.
  if (total > stepRecords && IndexSteps().hasUniqueIndex(number)) {
    int32_t refused = -1;
    const int16_t v = CheckWholeBatchKeys(call, number, columns, data, dataLength, total, &refused);
    if (v == kDuplicateRefused) {
      Refuse(call, kDuplicateKey, refused + 1, "");
      return;
    }
    if (v < 0) {
      FinishCommand(call, kFailed);
      return;
    }
  }
  RecordReader reader(data, dataLength);
  int32_t appended = 0;
  while (appended < total) {
    table = TableAt(number);
    int32_t images = 0;
    int32_t memos = 0;
    while (images < stepRecords && appended + images < total) {
      reader.Next(&text, &textLength);
      BuildImage(table, columns, text, textLength,
                 step.images + static_cast<int64_t>(images) * length, images, step.memos, &memos);
      ++images;
    }
    RecordBatch batch{step.images, images, step.memos, memos};
    int32_t first = 0;
    int32_t refused = -1;
    const int16_t v = AppendBatch(call, number, batch, &first, &refused);
    if (v == kDuplicateRefused) {
      Refuse(call, kDuplicateKey, appended + refused + 1, "");
      return;
    }
    if (v < 0 && appended > 0) {
      // The steps before this one stand: the answer says where the batch stopped.
      Refuse(call, engine.lastError < 0 ? engine.lastError : static_cast<int16_t>(kFailed),
             appended + 1, "");
      return;
    }
    if (v < 0) {
      FinishCommand(call, kFailed);
      return;
    }
    appended += images;
    // Between two steps other programs get their turn.
    if (appended < total) UnlockTable(call, number);
  }
  SetStatus(kSuccess);
  SetResultNumber(call, appended);
}

namespace {

// Appends the record in the table's working record: flag, number, US and each value, RS. A
// value's US or RS bytes (which no record text can carry) are given as blanks. 0, or -1 when a
// memo cannot be read.
int16_t AnswerRecord(const TableSlot* table, const Columns& columns, TextBuilder* out) {
  const char* record = WorkingRecord(table);
  if (record[0] == kDeletedFlag) out->Append('*');
  char number[kNumberTextSize];
  out->Append(number, NumberToText(table->currentRecord, number));
  for (int c = 0; c < columns.count; ++c) {
    out->Append(kUnitSeparator);
    const FieldDescriptor& field = table->fields[columns.fields[c]];
    const char* bytes = record + field.offset;
    int32_t length = field.length;
    char* memo = nullptr;
    if (field.type == 'M') {
      const int32_t got = ReadWholeMemo(columns.fields[c], table->currentRecord, &memo);
      if (got < 0) return kFailed;
      bytes = memo;
      length = got;
    } else if (field.type == 'C') {
      while (length > 0 && bytes[length - 1] == ' ')
        --length;
    } else if (field.type == 'N') {
      while (length > 0 && bytes[0] == ' ') {
        ++bytes;
        --length;
      }
    }
    const int32_t start = out->length();
    out->Append(bytes, length);
    out->Replace(start, kUnitSeparator, kRecordSeparator, ' ');
    FreeBlock(memo);
  }
  out->Append(kRecordSeparator);
  return kSuccess;
}

// Steps along the active index as Skip(1) or Skip(-1) does, for a caller that takes every record
// it passes: each step that finds no record read ahead is a Skip, and then the index is walked on
// by up to kAhead entries without reading their records, which ReadRecordsByNumber then reads
// together (a read per 60 KB run of them rather than one each). The steps onto those take them
// from there. Whatever the walk or the read finds wrong, the steps after it are plain Skips
// again, which answer it.
class IndexedStepper {
 public:
  static constexpr int32_t kAhead = 1024;

  explicit IndexedStepper(int32_t step) noexcept : step_(step < 0 ? -1 : 1) {}
  IndexedStepper(const IndexedStepper&) = delete;
  IndexedStepper& operator=(const IndexedStepper&) = delete;
  ~IndexedStepper() {
    FreeBlock(numbers_);
    FreeBlock(images_);
  }

  // `wanted`: how many steps the caller still means to take, this one included. The walk never
  // goes further ahead than that, so that the index stands on the last record taken when the
  // caller stops (a walk round a damaged tree is then counted across calls, index_walk.h).
  int16_t Step(int64_t wanted) noexcept {
    TableSlot* table = CurrentTable();
    if (next_ < count_) {
      std::memcpy(WorkingRecord(table), images_ + static_cast<int64_t>(next_) * length_,
                  static_cast<size_t>(length_));
      table->currentRecord = numbers_[next_++];
      return kPositioned;
    }
    // A walk ahead that failed (a damaged tree, a read) fails the step after the last entry it
    // brought: the records before it are answered first.
    if (failedAhead_ != kSuccess) {
      RecordError(failedAhead_);
      return kFailed;
    }
    const int16_t v = Skip(step_);
    if (v != kPositioned || plain_ || wanted <= 1) return v;
    ReadAhead(table, wanted - 1 < kAhead ? static_cast<int32_t>(wanted - 1) : kAhead);
    return v;
  }

 private:
  void ReadAhead(TableSlot* table, int32_t ahead) {
    count_ = next_ = 0;
    length_ = table->recordLength;
    if (numbers_ == nullptr) {
      numbers_ = static_cast<int32_t*>(AllocBytes(kAhead * sizeof(int32_t)));
      images_ = static_cast<char*>(AllocBytes(static_cast<size_t>(kAhead) * length_));
      if (numbers_ == nullptr || images_ == nullptr) {
        plain_ = true;
        return;
      }
    }
    const int16_t number = engine.currentTable;
    const int32_t landed = table->currentRecord;
    const int16_t lastError = engine.lastError;
    const int16_t r = IndexSteps().indexWalkRecords(number, step_, ahead, numbers_, &count_);
    if (r < 0) {
      failedAhead_ = engine.lastError < 0 ? engine.lastError : static_cast<int16_t>(kFailed);
    }
    table = TableAt(number);
    if (ReadRecordsByNumber(numbers_, count_, images_) < 0) {
      // The index and the table disagree: the plain steps from here on say how.
      count_ = 0;
      plain_ = true;
    }
    RecordError(lastError);
    // The walk went ahead; the table stands where the Skip put it, and the index's position is
    // given up so that the step after the last entry read finds it again.
    table->currentRecord = landed;
    if (count_ == 0) IndexSteps().releaseIndexPositions(number);
  }

  int32_t step_;
  bool plain_ = false;
  int16_t failedAhead_ = kSuccess;
  int32_t* numbers_ = nullptr;
  char* images_ = nullptr;
  int32_t count_ = 0;
  int32_t next_ = 0;
  int32_t length_ = 0;
};

// One step in the active order: along the index through an IndexedStepper, else in record order
// through a RecordStepper.
class Stepper {
 public:
  Stepper(const TableSlot* table, int32_t step) noexcept
      : indexed_(table->activeIndex >= 0), byIndex_(step), byNumber_(step) {}
  int16_t Step(int64_t wanted) noexcept {
    return indexed_ ? byIndex_.Step(wanted) : byNumber_.Step();
  }

 private:
  bool indexed_;
  IndexedStepper byIndex_;
  RecordStepper byNumber_;
};

}  // namespace

void CmdReadRecords(EngineCall& call) noexcept {
  const TableSlot* table = CurrentTableOrError();
  if (table == nullptr) {
    FinishCommand(call, kFailed);
    return;
  }
  Columns columns;
  char unknown[11] = {};
  if (ReadColumns(table, ArgumentText(call, 3), &columns, unknown) != kSuccess) {
    FinishCommand(call, Fail(kFieldNotFound));
    return;
  }
  const int32_t wanted = ArgumentLong(call, 2);
  const int32_t step = wanted < 0 ? -1 : 1;
  int64_t remaining = wanted < 0 ? -int64_t{wanted} : wanted;
  TextBuilder out;
  const DirectFilter direct(engine.filter);
  // Whether the current record passes the filter: 1, 0, or -1 when it cannot be judged.
  const auto passes = [&]() -> int16_t {
    if (engine.filter == nullptr) return 1;
    return direct.Usable() ? direct.Passes() : RecordPassesFilter();
  };
  if (std::strchr(ArgumentText(call, 4), '+') != nullptr && remaining > 0) {
    if (CurrentRecordNumber() <= 0) {
      FinishCommand(call, Fail(kNoCurrentRecord));
      return;
    }
    // The current record is the first step: answered when it passes the filter.
    const int16_t first = passes();
    if (first < 0 || (first == 1 && AnswerRecord(CurrentTable(), columns, &out) < 0)) {
      FinishCommand(call, kFailed);
      return;
    }
    --remaining;
  }
  // One stepper for the whole call: each read brings the records after it in the active order,
  // and the steps onto those cost nothing more.
  Stepper stepper(CurrentTable(), step);
  int16_t v = kPositioned;
  while (remaining > 0 && out.length() < kBatchReadAnswerBytes && !out.failed()) {
    v = stepper.Step(remaining);
    if (v != kPositioned) break;
    const int16_t judged = passes();
    if (judged < 0) {
      FinishCommand(call, kFailed);
      return;
    }
    if (judged == 0) continue;
    if (AnswerRecord(CurrentTable(), columns, &out) < 0) {
      FinishCommand(call, kFailed);
      return;
    }
    --remaining;
  }
  // The table is left as a skip onto the last record answered leaves it (its claim, its buffers).
  if (v == kPositioned && CurrentRecordNumber() > 0 && ReadRecord(CurrentRecordNumber()) < 0) {
    FinishCommand(call, kFailed);
    return;
  }
  const int32_t length = out.length();
  char* text = out.Release();
  if (text == nullptr) {
    FinishCommand(call, Fail(kNoMemory));
    return;
  }
  // A step that failed reports the code it recorded (a damaged index's -950, an entry past the
  // end of the table's -335), as FinishCommand does, after the records read before it.
  int16_t status = v == kPositioned ? static_cast<int16_t>(kSuccess) : v;
  if (v < 0 && engine.lastError < 0) status = engine.lastError;
  SetStatus(status);
  AdoptResultBlock(call, text, length);
}

}  // namespace tarnwick
