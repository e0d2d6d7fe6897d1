#include "table/kept_records.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "storage/change_record.h"
#include "table/table_change.h"
#include "table/table_format.h"
#include "table/table_slot.h"

namespace tarnwick {

namespace {

// One read moves at most 65,535 bytes.
constexpr int32_t kReadBytesMost = 60 * 1024;

struct KeptPages {
  ChangeCounters counters;  // the counters every kept page was read under
  int32_t perPage = 0;      // records per page
  int32_t pageBytes = 0;    // perPage * record length
  int32_t capacity = 0;     // pages, a power of two
  uint32_t generation = 1;  // entries of another generation are empty
  int32_t misses = 0;       // reads asked for since the pages were last emptied
  struct Entry {
    int32_t page;     // page number + 1; 0 empty
    int32_t records;  // whole records the page holds
    uint32_t generation;
  }* entries = nullptr;
  char* bytes = nullptr;  // capacity * pageBytes: entry i's page at i * pageBytes
  char* run = nullptr;    // the buffer of a read that found the table changing
};

constexpr int kHandles = 32768;
KeptPages* kept[kHandles];

std::atomic<int64_t> taken{0};
std::atomic<int64_t> pagesRead{0};

FileHandle FileOf(int16_t table) {
  return TableAt(table)->fileHandle;
}

KeptPages* Find(FileHandle file) {
  return file >= 0 && file < kHandles ? kept[file] : nullptr;
}

void Release(KeptPages* pages) {
  std::free(pages->entries);
  std::free(pages->bytes);
  std::free(pages->run);
  delete pages;
}

void Empty(KeptPages* pages) {
  pages->misses = 0;
  // A new generation empties every entry at once; only when the count comes round are they
  // cleared one by one.
  if (++pages->generation == 0) {
    for (int32_t i = 0; i < pages->capacity; ++i)
      pages->entries[i].page = 0;
    pages->generation = 1;
  }
}

// The pages of the table, made (or made larger, empty) to hold the pages of `records` records.
// nullptr when there is no memory for them.
KeptPages* PagesFor(int16_t table, int32_t records) {
  const TableSlot* slot = TableAt(table);
  const FileHandle file = slot->fileHandle;
  if (file < 0 || file >= kHandles) return nullptr;
  KeptPages* pages = kept[file];
  const int32_t length = slot->recordLength;
  const int32_t perPage = length >= kKeptPageBytes ? 1 : kKeptPageBytes / length;
  const int64_t pageBytes = int64_t{perPage} * length;
  const int64_t most = kKeptRecordBytesMost / pageBytes > 0 ? kKeptRecordBytesMost / pageBytes : 1;
  const int64_t needed = int64_t{records} / perPage + 1;
  int32_t wanted = 16;
  while (wanted < needed && wanted < most)
    wanted *= 2;
  if (pages != nullptr && pages->perPage == perPage && pages->capacity >= wanted) return pages;
  KeptPages fresh;
  if (pages != nullptr) fresh.counters = pages->counters;
  fresh.perPage = perPage;
  fresh.pageBytes = static_cast<int32_t>(pageBytes);
  fresh.capacity = wanted;
  fresh.entries = static_cast<KeptPages::Entry*>(
      std::calloc(static_cast<size_t>(wanted), sizeof *fresh.entries));
  fresh.bytes = static_cast<char*>(std::malloc(static_cast<size_t>(wanted) * pageBytes));
  if (pages != nullptr) {
    Release(pages);
    kept[file] = nullptr;
  }
  if (fresh.entries == nullptr || fresh.bytes == nullptr) {
    std::free(fresh.entries);
    std::free(fresh.bytes);
    return nullptr;
  }
  pages = new (std::nothrow) KeptPages(fresh);
  if (pages == nullptr) {
    std::free(fresh.entries);
    std::free(fresh.bytes);
    return nullptr;
  }
  kept[file] = pages;
  return pages;
}

KeptPages::Entry& EntryOf(KeptPages* pages, int32_t page) {
  return pages->entries[page & (pages->capacity - 1)];
}

char* PageBytes(KeptPages* pages, int32_t page) {
  return pages->bytes + static_cast<int64_t>(page & (pages->capacity - 1)) * pages->pageBytes;
}

int64_t RecordOffset(const TableSlot* slot, int32_t n) {
  return HeaderLength(slot) + (static_cast<int64_t>(n) - 1) * slot->recordLength;
}

}  // namespace

bool KeptRecordsUsable(int16_t table) noexcept {
  const FileHandle file = FileOf(table);
  ChangeCounters now;
  if (ChangeModeOf(file) != ChangeMode::kTrust || ChangeInProgressHere(file) ||
      !ReadChangeCounters(file, &now) || !now.Settled()) {
    return false;
  }
  KeptPages* pages = Find(file);
  if (pages != nullptr && !(pages->counters == now)) {
    Empty(pages);
    pages->counters = now;
  }
  return true;
}

const char* KeptRecord(int16_t table, int32_t n) noexcept {
  KeptPages* pages = Find(FileOf(table));
  if (pages == nullptr || n < 1) return nullptr;
  const int32_t page = (n - 1) / pages->perPage;
  const KeptPages::Entry& entry = EntryOf(pages, page);
  if (entry.page != page + 1 || entry.generation != pages->generation) return nullptr;
  const int32_t at = (n - 1) % pages->perPage;
  if (at >= entry.records) return nullptr;
  taken.fetch_add(1, std::memory_order_relaxed);
  return PageBytes(pages, page) + static_cast<int64_t>(at) * TableAt(table)->recordLength;
}

const char* ReadKeptPages(int16_t table, int32_t first, int32_t last, int32_t* through,
                          bool onceWarm) noexcept {
  *through = -1;
  if (first < 1 || last < first) return nullptr;
  const TableSlot* slot = TableAt(table);
  const FileHandle file = slot->fileHandle;
  ChangeCounters before;
  if (!ReadChangeCounters(file, &before)) return nullptr;
  // Room for every record of the table, as far as this program knows their count.
  const int32_t count = TrustedRecordCount(table);
  const int32_t span = count > last ? count : last;
  KeptPages* pages = PagesFor(table, span);
  if (pages == nullptr) return nullptr;
  if (!(pages->counters == before)) {
    Empty(pages);
    pages->counters = before;
  }
  // Single reads keep pages only of a table the pages can hold whole: of a larger one, a page read
  // for one record would mostly be pushed out before another of its records is asked for.
  const bool fits = int64_t{pages->capacity} * pages->perPage >= span;
  if (onceWarm && (!fits || pages->misses++ == 0)) return nullptr;
  const int32_t length = slot->recordLength;
  const int32_t firstPage = (first - 1) / pages->perPage;
  int32_t pageCount = (last - 1) / pages->perPage - firstPage + 1;
  const int32_t fit = kReadBytesMost / pages->pageBytes > 0 ? kReadBytesMost / pages->pageBytes : 1;
  if (pageCount > fit) pageCount = fit;
  if (pageCount > pages->capacity) pageCount = pages->capacity;
  const int32_t firstRecord = firstPage * pages->perPage + 1;
  const int64_t offset = RecordOffset(slot, firstRecord);
  const int64_t bytes = int64_t{pageCount} * pages->pageBytes;
  if (offset < 0 || offset + bytes > INT32_MAX) return nullptr;
  // The read goes straight into the pages' slots when they lie one after another there (they are
  // emptied first: what the read brings stands only once the counters say so); else into a buffer
  // of its own, copied into the slots.
  const bool inPlace = (firstPage & (pages->capacity - 1)) + pageCount <= pages->capacity;
  if (!inPlace && pages->run == nullptr) {
    pages->run = static_cast<char*>(std::malloc(static_cast<size_t>(
        kReadBytesMost > pages->pageBytes ? kReadBytesMost : pages->pageBytes)));
    if (pages->run == nullptr) return nullptr;
  }
  char* into = inPlace ? PageBytes(pages, firstPage) : pages->run;
  if (inPlace) {
    for (int32_t p = 0; p < pageCount; ++p)
      EntryOf(pages, firstPage + p).page = 0;
  }
  const int32_t got =
      FileReadAt(file, static_cast<int32_t>(offset), into, static_cast<uint16_t>(bytes));
  pagesRead.fetch_add(pageCount, std::memory_order_relaxed);
  *through = first - 1;
  if (got < 0) return nullptr;
  const int32_t whole = got / length;
  if (firstRecord + whole - 1 < first) return nullptr;
  *through = firstRecord + whole - 1;
  const char* answer = into + static_cast<int64_t>(first - firstRecord) * length;
  ChangeCounters after;
  const bool stands = !ChangeInProgressHere(file) && ReadChangeCounters(file, &after) &&
                      after == before && before.Settled();
  if (!stands) return answer;
  // Nobody wrote the table during the read: every page it brought is kept.
  for (int32_t p = 0; p < pageCount; ++p) {
    const int32_t records = whole - p * pages->perPage;
    if (records <= 0) break;
    const int32_t page = firstPage + p;
    KeptPages::Entry& entry = EntryOf(pages, page);
    entry.page = page + 1;
    entry.generation = pages->generation;
    entry.records = records < pages->perPage ? records : pages->perPage;
    if (!inPlace) {
      std::memcpy(PageBytes(pages, page), pages->run + static_cast<int64_t>(p) * pages->pageBytes,
                  static_cast<size_t>(entry.records) * length);
    }
  }
  return answer;
}

void FreeKeptRecords(FileHandle tableFile) noexcept {
  KeptPages* pages = Find(tableFile);
  if (pages == nullptr) return;
  Release(pages);
  kept[tableFile] = nullptr;
}

KeptRecordFigures KeptRecordReadFigures() noexcept {
  return {taken.load(), pagesRead.load()};
}

}  // namespace tarnwick
