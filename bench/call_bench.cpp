// The floor of one script call: what the handler costs around a command that does almost
// nothing, through the embedded host (argument and result values included).
//
//   VersionCall       command 0: no engine state, no table
//   CurrentTableCall  command 36: the engine state restored and saved, the call object made and
//                     ended, no file touched
//   RecordCountCall   command 19 on an open table: one shared lock, one fstat, the lock given back
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "embedding/embedded_host.h"

namespace tarnwick {
namespace {

class Setting {
 public:
  static Setting& Get() {
    static Setting setting;
    return setting;
  }
  ScratchFolder folder_{"tarnwick-bench"};
  EmbeddedHost host;

 private:
  Setting() {
    host.Call({"1"});
    if (host.Call({"33", "FLOOR", "1", "NAME,C,10", "0"}) != "1") std::abort();
  }
  ~Setting() { host.Call({"2"}); }
};

void Calls(benchmark::State& state, const std::vector<std::string>& args,
           const std::string& expected) {
  Setting& s = Setting::Get();
  for (auto _ : state) {
    if (s.host.Call(args) != expected) {
      state.SkipWithError("unexpected answer");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_VersionCall(benchmark::State& state) {
  Calls(state, {"0"}, Setting::Get().host.Call({"0"}));
}
BENCHMARK(BM_VersionCall);

void BM_CurrentTableCall(benchmark::State& state) {
  Calls(state, {"36"}, "1");
}
BENCHMARK(BM_CurrentTableCall);

void BM_RecordCountCall(benchmark::State& state) {
  Calls(state, {"19"}, "0");
}
BENCHMARK(BM_RecordCountCall);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
