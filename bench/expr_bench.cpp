// Expression evaluation and the filtered skip. The expressions are compiled once; every
// evaluation then runs the compiled code over a record buffer without parsing or allocating.
//
//   EvaluateFilter / EvaluateKey   100,000 records held in memory, each copied into the record
//                                  buffer and evaluated (the cost of the evaluator alone)
//   SkipScan                       Skip(1) over a 100,000-record table on tmpfs, no filter
//   FilteredSkipScan               the same scan through FilteredSkip with the filter
//   CmdSkipScan                    the same through the script handler: command 35, then 14
//                                  until no record is left (protocol and state included)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/filter_commands.h"
#include "embedding/embedded_host.h"
#include "expr/expression.h"
#include "host/engine_state.h"
#include "host/host_access.h"
#include "host/script_entry.h"
#include "table/navigation.h"
#include "table/table_call.h"
#include "table/table_slot.h"

namespace tarnwick {
namespace {

constexpr int kRecords = 100000;
constexpr const char* kFilter = "AGE > 50 .AND. CITY = 'CITY07'";
constexpr const char* kKey = "UPPER(NAME)+DTOS(BORN)";

// NAME C10, AGE N3, CITY C6, BORN D8: 27 bytes a record with the deletion flag.
std::string RecordBytes(int i) {
  char record[64];
  std::snprintf(record, sizeof record, " name%05d %3dCITY%02d%04d%02d%02d", i, i % 100, i % 20,
                1950 + i % 60, 1 + i % 12, 1 + i % 28);
  return record;
}

void PutLe(std::string& bytes, size_t at, uint32_t value, int width) {
  for (int k = 0; k < width; ++k)
    bytes[at + static_cast<size_t>(k)] = static_cast<char>(value >> (8 * k));
}

// The table file written directly: a benchmark of reading, not of appending.
void WriteTable(const char* path) {
  struct Field {
    const char* name;
    char type;
    int length;
  };
  const Field fields[] = {{"NAME", 'C', 10}, {"AGE", 'N', 3}, {"CITY", 'C', 6}, {"BORN", 'D', 8}};
  const size_t headerLength = 32 * 5 + 1;
  std::string bytes(headerLength, '\0');
  bytes[0] = 0x03;
  bytes[1] = 124;
  bytes[2] = 1;
  bytes[3] = 1;
  PutLe(bytes, 4, kRecords, 4);
  PutLe(bytes, 8, headerLength, 2);
  PutLe(bytes, 10, 28, 2);
  for (size_t i = 0; i < 4; ++i) {
    std::memcpy(&bytes[32 * (i + 1)], fields[i].name, std::strlen(fields[i].name));
    bytes[32 * (i + 1) + 11] = fields[i].type;
    bytes[32 * (i + 1) + 16] = static_cast<char>(fields[i].length);
  }
  bytes[headerLength - 1] = 0x0D;
  for (int i = 1; i <= kRecords; ++i)
    bytes += RecordBytes(i);
  bytes += '\x1A';
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// One host with the engine started, working in a scratch directory on tmpfs (when there is
// one), with PEOPLE open and current.
class Setting {
 public:
  static Setting& Get() {
    static Setting setting;
    return setting;
  }
  ScratchFolder folder_{"tarnwick-bench"};
  EmbeddedHost host;
  DirectCalls direct_{host};
  std::vector<std::string> records;

  // Direct engine calls run as one engine call between Enter and Leave.
  void Enter() { direct_.Enter(); }
  void Leave() { direct_.Leave(); }

 private:
  Setting() {
    WriteTable("PEOPLE.DBF");
    host.Call({"1"});
    if (host.Call({"3", "PEOPLE"}) != "1") std::abort();
    for (int i = 1; i <= kRecords; ++i)
      records.push_back(RecordBytes(i));
  }
  ~Setting() { host.Call({"2"}); }
};

void EvaluateOverRecords(benchmark::State& state, const char* text, char expectedType) {
  Setting& s = Setting::Get();
  s.Enter();
  CompiledExpression* program = nullptr;
  if (CompileExpression(text, engine.currentTable, &program) < 0) {
    state.SkipWithError("does not compile");
    return;
  }
  const int16_t number = engine.currentTable;
  char* record = WorkingRecord(CurrentTable());
  int64_t passing = 0;
  for (auto _ : state) {
    for (const std::string& bytes : s.records) {
      std::memcpy(record, bytes.data(), bytes.size());
      const ExpressionValue value = EvaluateExpression(program, number, record);
      if (value.type != expectedType) {
        state.SkipWithError("unexpected result type");
        break;
      }
      passing += value.text[0];
    }
  }
  benchmark::DoNotOptimize(passing);
  state.SetItemsProcessed(state.iterations() * kRecords);
  ReleaseExpression(program);
  s.Leave();
}

void BM_EvaluateFilter(benchmark::State& state) {
  EvaluateOverRecords(state, kFilter, 'L');
}
BENCHMARK(BM_EvaluateFilter)->Unit(benchmark::kMillisecond);

void BM_EvaluateKey(benchmark::State& state) {
  EvaluateOverRecords(state, kKey, 'C');
}
BENCHMARK(BM_EvaluateKey)->Unit(benchmark::kMillisecond);

void ScanWith(benchmark::State& state, const char* filter) {
  Setting& s = Setting::Get();
  s.Enter();
  ReleaseFilter();
  if (filter != nullptr && CompileExpression(filter, engine.currentTable, &engine.filter) < 0) {
    state.SkipWithError("does not compile");
    return;
  }
  int64_t found = 0;
  for (auto _ : state) {
    GoTop();
    int16_t v = RecordPassesFilter() == 1 ? kPositioned : FilteredSkip(1);
    while (v == kPositioned) {
      ++found;
      v = FilteredSkip(1);
    }
  }
  state.counters["passing"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kRecords);
  ReleaseFilter();
  s.Leave();
}

void BM_SkipScan(benchmark::State& state) {
  ScanWith(state, nullptr);
}
BENCHMARK(BM_SkipScan)->Unit(benchmark::kMillisecond);

void BM_FilteredSkipScan(benchmark::State& state) {
  ScanWith(state, kFilter);
}
BENCHMARK(BM_FilteredSkipScan)->Unit(benchmark::kMillisecond);

void BM_CmdSkipScan(benchmark::State& state) {
  Setting& s = Setting::Get();
  int64_t found = 0;
  for (auto _ : state) {
    std::string v = s.host.Call({"35", kFilter});
    if (v != "0") {
      state.SkipWithError(("command 35 answers " + v).c_str());
      break;
    }
    while (v == "0") {
      ++found;
      v = s.host.Call({"14", "1"});
    }
  }
  s.host.Call({"35", ""});
  state.counters["passing"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_CmdSkipScan)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
