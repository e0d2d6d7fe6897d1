// Indexes over a 100,000-record table on tmpfs, with a C(20) key of random letters.
//
//   BuildIndex        CreateIndex on NAME: key collection, sort (several runs and their merge),
//                     the tree written page by page, flushed once before its header
//   ExactSeeks        100,000 SeekKey calls for keys of random records, each reading its record
//   IndexWalk         IndexFirst, then IndexSkip(1) over every entry
//   SkipWalk          GoTop, then Skip(1) in key order to the end, each record read
//   AppendsWithIndex  100,000 appends of random keys into an empty table (NAME C20, NOTE C10)
//                     with one open index on NAME: each append writes the record and the count
//                     and inserts its key (pages split as they fill); counted: flushes, index
//                     page writes and header writes per append
//   RewritesKeepingKey 100,000 rewrites of random records of that table that change NOTE only:
//                     the before-image is read and both keys computed, no index page is touched
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "embedding/embedded_host.h"
#include "host/engine_state.h"
#include "host/host_access.h"
#include "host/script_entry.h"
#include "index/index_build.h"
#include "index/index_slot.h"
#include "index/key_search.h"
#include "index/seek_key.h"
#include "storage/file_layer.h"
#include "table/navigation.h"
#include "table/record_storage.h"
#include "table/table_call.h"
#include "table/table_lifecycle.h"
#include "table/table_slot.h"

namespace tarnwick {
namespace {

constexpr int kRecords = 100000;
constexpr int kKeyLength = 20;

void PutLe(std::string& bytes, size_t at, uint32_t value, int width) {
  for (int k = 0; k < width; ++k)
    bytes[at + static_cast<size_t>(k)] = static_cast<char>(value >> (8 * k));
}

class Setting {
 public:
  static Setting& Get() {
    static Setting setting;
    return setting;
  }
  ScratchFolder folder_{"tarnwick-index-bench"};
  EmbeddedHost host;
  DirectCalls direct_{host};
  std::vector<std::string> keys;  // of record 1, 2, ...

  // Direct engine calls run as one engine call between Enter and Leave.
  void Enter() { direct_.Enter(); }
  void Leave() { direct_.Leave(); }
  // Builds NAMES.NDX once for the benchmarks that only read it.
  void EnsureIndex() {
    if (built_) return;
    if (CreateIndex("NAMES", "NAME", false, false) < 0) {
      std::fprintf(stderr, "build failed: %d\n", engine.lastError);
      std::abort();
    }
    built_ = true;
  }

 private:
  Setting() {
    std::mt19937 random(42);
    const size_t headerLength = 32 * 2 + 1;
    std::string bytes(headerLength, '\0');
    bytes[0] = 0x03;
    bytes[1] = 124;
    bytes[2] = 1;
    bytes[3] = 1;
    PutLe(bytes, 4, kRecords, 4);
    PutLe(bytes, 8, headerLength, 2);
    PutLe(bytes, 10, kKeyLength + 1, 2);
    std::memcpy(&bytes[32], "NAME", 4);
    bytes[32 + 11] = 'C';
    bytes[32 + 16] = kKeyLength;
    bytes[headerLength - 1] = 0x0D;
    for (int i = 0; i < kRecords; ++i) {
      std::string key;
      for (int k = 0; k < kKeyLength; ++k)
        key += static_cast<char>('A' + random() % 26);
      keys.push_back(key);
      bytes += ' ' + key;
    }
    bytes += '\x1A';
    FILE* f = std::fopen("PEOPLE.DBF", "wb");
    if (f == nullptr) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    host.Call({"1"});
    if (host.Call({"3", "PEOPLE"}) != "1") std::abort();
  }
  ~Setting() { host.Call({"2"}); }
  bool built_ = false;
};

void BM_BuildIndex(benchmark::State& state) {
  Setting& s = Setting::Get();
  s.Enter();
  for (auto _ : state) {
    if (CreateIndex("BUILT", "NAME", false, false) < 0) {
      state.SkipWithError("build failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  s.Leave();
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

void BM_ExactSeeks(benchmark::State& state) {
  Setting& s = Setting::Get();
  s.Enter();
  s.EnsureIndex();
  std::mt19937 random(7);
  std::vector<int> order(kRecords);
  for (int& r : order)
    r = static_cast<int>(random() % kRecords);
  int64_t found = 0;
  for (auto _ : state) {
    for (int r : order) {
      if (SeekKey(s.keys[static_cast<size_t>(r)].c_str()) == kKeyFound) ++found;
    }
  }
  if (found != static_cast<int64_t>(state.iterations()) * kRecords) state.SkipWithError("missed");
  state.SetItemsProcessed(state.iterations() * kRecords);
  s.Leave();
}
BENCHMARK(BM_ExactSeeks)->Unit(benchmark::kMillisecond);

void BM_IndexWalk(benchmark::State& state) {
  Setting& s = Setting::Get();
  s.Enter();
  s.EnsureIndex();
  const int16_t index = CurrentTable()->activeIndex;
  int64_t entries = 0;
  for (auto _ : state) {
    if (IndexFirst(index) != kKeyFound) break;
    do {
      ++entries;
    } while (IndexSkip(index, 1) == 1);
  }
  if (entries != static_cast<int64_t>(state.iterations()) * kRecords) state.SkipWithError("short");
  state.SetItemsProcessed(entries);
  s.Leave();
}
BENCHMARK(BM_IndexWalk)->Unit(benchmark::kMillisecond);

void BM_SkipWalk(benchmark::State& state) {
  Setting& s = Setting::Get();
  s.Enter();
  s.EnsureIndex();
  int64_t records = 0;
  for (auto _ : state) {
    int16_t v = GoTop();
    while (v == kPositioned) {
      ++records;
      v = Skip(1);
    }
  }
  if (records != static_cast<int64_t>(state.iterations()) * kRecords) state.SkipWithError("short");
  state.SetItemsProcessed(records);
  s.Leave();
}
BENCHMARK(BM_SkipWalk)->Unit(benchmark::kMillisecond);

// The growing table: made empty on first use, with its index; the table that was current before
// is current again between benchmarks.
class GrowingTable {
 public:
  static constexpr int kAppends = 100000;
  static constexpr int kRecordLength = 1 + kKeyLength + 10;

  explicit GrowingTable(Setting& s) : s_(s) {
    s_.Enter();
    previous_ = engine.currentTable;
    if (table_ < 0) {
      // The new table becomes current; its number is answered (PEOPLE is table 1).
      if (std::atoi(s_.host.Call({"33", "GROW", "2", "NAME,C,20,NOTE,C,10", "0"}).c_str()) < 1) {
        std::abort();
      }
      s_.Enter();
      table_ = engine.currentTable;
      if (CreateIndex("GROWN", "NAME", false, false) < 0) std::abort();
      index_ = CurrentTable()->activeIndex;
    }
    SelectTable(table_);
  }
  ~GrowingTable() {
    SelectTable(previous_);
    s_.Leave();
  }
  char* Record() { return WorkingRecord(CurrentTable()); }
  int16_t index() const { return index_; }

 private:
  Setting& s_;
  int16_t previous_ = -1;
  static inline int16_t table_ = -1;
  static inline int16_t index_ = -1;
};

void BM_AppendsWithIndex(benchmark::State& state) {
  GrowingTable grow(Setting::Get());
  std::mt19937 random(11);
  int64_t flushes = 0;
  int64_t headerWrites = 0;
  for (auto _ : state) {
    const int64_t before = FileFlushCount();
    for (int i = 0; i < GrowingTable::kAppends; ++i) {
      char* record = grow.Record();
      record[0] = ' ';
      for (int k = 1; k <= kKeyLength; ++k)
        record[k] = static_cast<char>('A' + random() % 26);
      std::memset(record + 1 + kKeyLength, ' ', 10);
      const int32_t pages = IndexAt(grow.index())->header.pageCount;
      if (WriteRecord(0) != 0) {
        state.SkipWithError("append failed");
        break;
      }
      if (IndexAt(grow.index())->header.pageCount != pages) ++headerWrites;
    }
    flushes += FileFlushCount() - before;
  }
  const double appends = static_cast<double>(state.iterations()) * GrowingTable::kAppends;
  // Two of the flushed writes of an append are the table's: the record (with the end-of-file
  // byte after it) and the record count. The rest go to the index file.
  const double indexWrites = static_cast<double>(flushes) - 2 * appends;
  state.counters["flushes_per_append"] = static_cast<double>(flushes) / appends;
  state.counters["page_writes_per_append"] =
      (indexWrites - static_cast<double>(headerWrites)) / appends;
  state.counters["header_writes_per_append"] = static_cast<double>(headerWrites) / appends;
  state.counters["index_pages"] = IndexAt(grow.index())->header.pageCount;
  state.SetItemsProcessed(static_cast<int64_t>(appends));
}
BENCHMARK(BM_AppendsWithIndex)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RewritesKeepingKey(benchmark::State& state) {
  GrowingTable grow(Setting::Get());
  const int32_t count = RecordCount();
  if (count < 1) {
    state.SkipWithError("no records: run AppendsWithIndex first");
    return;
  }
  std::mt19937 random(13);
  int64_t flushes = 0;
  for (auto _ : state) {
    const int64_t before = FileFlushCount();
    for (int i = 0; i < GrowingTable::kAppends; ++i) {
      const auto n = static_cast<int32_t>(1 + random() % static_cast<uint32_t>(count));
      if (ReadRecord(n) != 0) {
        state.SkipWithError("read failed");
        break;
      }
      // A note never written before (the benchmark may be run more than once): every rewrite
      // changes the record.
      static uint32_t notes = 0;
      char note[16];
      std::snprintf(note, sizeof note, "%010u", ++notes);
      std::memcpy(grow.Record() + 1 + kKeyLength, note, 10);
      if (WriteRecord(n) != 0) {
        state.SkipWithError("rewrite failed");
        break;
      }
    }
    flushes += FileFlushCount() - before;
  }
  const double rewrites = static_cast<double>(state.iterations()) * GrowingTable::kAppends;
  state.counters["flushes_per_rewrite"] = static_cast<double>(flushes) / rewrites;
  state.SetItemsProcessed(static_cast<int64_t>(rewrites));
}
BENCHMARK(BM_RewritesKeepingKey)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
