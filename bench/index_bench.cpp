// Indexes over a 100,000-record table on tmpfs, with a C(20) key of random letters.
//
//   BuildIndex        CreateIndex on NAME: key collection, sort (several runs and their merge),
//                     the tree written page by page (every write flushed)
//   ExactSeeks        100,000 SeekKey calls for keys of random records, each reading its record
//   IndexWalk         IndexFirst, then IndexSkip(1) over every entry
//   SkipWalk          GoTop, then Skip(1) in key order to the end, each record read
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/embedded_host.h"
#include "host/engine_state.h"
#include "host/script_entry.h"
#include "index/index_build.h"
#include "index/key_search.h"
#include "table/navigation.h"
#include "table/seek_key.h"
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
  EmbeddedHost host;
  std::vector<std::string> keys;  // of record 1, 2, ...

  void Enter() {
    SetCurrentScriptObject(host.instance());
    RestoreEngineState();
  }
  void Leave() { SaveEngineState(); }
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
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/tarnwick-index-bench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
    dir_ = pattern;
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
  ~Setting() {
    host.Call({"2"});
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }
  std::string dir_;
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

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
