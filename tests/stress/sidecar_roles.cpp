#include "sidecar_roles.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "read_report.h"
#include "record_values.h"
#include "text_files.h"
#include "worker_calls.h"

namespace tarnwick::stress {

namespace {

constexpr int kEndOfTable = 3;
constexpr size_t kSamplesWritten = 5;

// The table open, with its ID index unless index=0; the index's number (0 without one), or -1
// after logging the failure.
int OpenWithIndex(Engine& engine, const Params& params, AckLog& log, bool readOnly) {
  const bool withIndex = ParamLong(params, "index", 1) != 0;
  int index = 0;
  return OpenForWork(engine, params, log, withIndex, readOnly, &index) ? index : -1;
}

// One write path, logged as the kill trials' roles log theirs. The template holds r1..rn,
// every fifth deleted (tests/stress/sidecar_scenarios.cpp).
void WritePath(Engine& engine, AckLog& log, const Params& params, const std::string& path) {
  if (path == "append" || path == "index-append") {
    LoggedAppend(engine, log, "x1");
  } else if (path == "rewrite") {
    LoggedRewrite(engine, log, "r", 3, 1);
  } else if (path == "delete") {
    Logged(log, "delete", "r7", [&] { return engine.Call({"15", "7", "7"}).status; });
  } else if (path == "pack") {
    Logged(log, "pack", "", [&] { return engine.Call({"18"}).status; });
  } else if (path == "build") {
    const auto build = [&] {
      return engine.Call({"31", IndexPath(params), "ID", "0", "0"}).status;
    };
    Logged(log, "build", "", build, true);
  } else {
    log.Outcome("no-such-path", path, 0, -1, false);
  }
}

int SidecarWrite(const Params& params) {
  Engine engine;
  if (!engine.ok()) return kNoEngine;
  AckLog log(Param(params, "log"));
  if (OpenForWork(engine, params, log, WithIndex(params))) {
    for (const std::string& path : SplitText(Param(params, "paths"), ','))
      WritePath(engine, log, params, path);
  }
  log.Outcome("close", "", 0, engine.CloseAll(), true);
  return 0;
}

// Seeks every ID read before (with an index) and walks the table: calls that go without locks
// while nothing changed, and that would wait for the harness's locks otherwise.
void Probe(Engine& engine, int index, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    if (index > 0 && !id.empty()) engine.Call({"13", PaddedKey(id)});
  }
  for (int status = engine.Call({"11"}).status; status == 0;)
    status = engine.Call({"14", "1"}).status;
}

int SidecarHolder(const Params& params) {
  Engine engine;
  if (!engine.ok()) return kNoEngine;
  AckLog log(Param(params, "log"));
  const std::string report = Param(params, "report");
  const int index = OpenWithIndex(engine, params, log, false);
  if (index < 0) return 0;
  const std::vector<std::string> ids = WriteReadReport(engine, index, report + ".0");
  NotifyHarness('R');
  if (!WaitForGo()) return 0;
  Probe(engine, index, ids);
  NotifyHarness('Q');
  if (!WaitForGo()) return 0;
  WriteReadReport(engine, index, report + ".1");
  NotifyHarness('P');
  if (!WaitForGo()) return 0;
  LoggedAppend(engine, log, Param(params, "append", "s1"));
  WriteReadReport(engine, index, report + ".2");
  NotifyHarness('A');
  log.Outcome("close", "", 0, engine.CloseAll(), true);
  return 0;
}

int SidecarRead(const Params& params) {
  Engine engine;
  if (!engine.ok()) return kNoEngine;
  AckLog log(Param(params, "log"));
  const int index = OpenWithIndex(engine, params, log, ParamLong(params, "readOnly") != 0);
  if (index >= 0) WriteReadReport(engine, index, Param(params, "report"));
  log.Outcome("close", "", 0, engine.CloseAll(), true);
  return 0;
}

// What a racing reader met.
struct RaceFigures {
  long reads = 0;                 // records answered and checked
  long torn = 0;                  // fields that do not belong together, or to that record number
  long wrongSeeks = 0;            // a seek that answered found on another key
  long seekMisses = 0;            // a seek that found nothing (the key was rewritten meanwhile)
  long lostPlace = 0;             // a skip that answered neither a record nor the end
  long failedGoes = 0;            // a go-to of an existing record that failed
  std::map<int, long> lostCodes;  // the answers of the skips that lost their place
  std::vector<std::string> samples;
  std::set<std::string> seen;

  void Sample(const std::string& text) {
    if (samples.size() < kSamplesWritten) samples.push_back(text);
  }
};

std::string Trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

// Checks the record the last call made current; answers its ID ("" when it is torn).
std::string CheckCurrent(Engine& engine, const char* how, RaceFigures& f) {
  const std::string number = Trimmed(engine.Call({"21"}).text);
  std::string id;
  std::string payload;
  std::string amount;
  engine.Field("ID", &id);
  engine.Field("PAYLOAD", &payload);
  engine.Field("AMOUNT", &amount);
  id = Trimmed(id);
  ++f.reads;
  std::string base;
  int version = 0;
  if (!SplitId(id, &base, &version) || base != "r" + number || Trimmed(payload) != PayloadFor(id) ||
      Trimmed(amount) != AmountFor(id)) {
    ++f.torn;
    f.Sample(std::string(how) + " answered record " + number + ": ID '" + id + "', payload '" +
             Trimmed(payload) + "', amount '" + Trimmed(amount) + "'");
    return "";
  }
  f.seen.insert(id);
  return id;
}

int RaceRead(const Params& params) {
  Engine engine;
  if (!engine.ok()) return kNoEngine;
  AckLog log(Param(params, "log"));
  const int index = OpenWithIndex(engine, params, log, ParamLong(params, "readOnly") != 0);
  if (index <= 0) return 0;
  engine.Call({"9", std::to_string(index)});
  const int records = static_cast<int>(ParamLong(params, "records", 1));
  std::mt19937_64 random(static_cast<uint64_t>(ParamLong(params, "seed", 1)));
  std::uniform_int_distribution<int> pick(1, records);
  RaceFigures f;
  NotifyHarness('R');
  while (!StopRequested(params)) {
    const int n = pick(random);
    if (engine.Call({"10", std::to_string(n)}).status != 0) {
      ++f.failedGoes;
      continue;
    }
    const std::string id = CheckCurrent(engine, "go-to", f);
    if (id.empty()) continue;
    const int found = engine.Call({"13", PaddedKey(id)}).status;
    if (found != 0) {
      ++f.seekMisses;
      continue;
    }
    const std::string again = CheckCurrent(engine, "seek", f);
    if (!again.empty() && again != id) {
      ++f.wrongSeeks;
      f.Sample("seek of '" + id + "' answered found on '" + again + "'");
    }
    for (int step = 0; step < 3; ++step) {
      const int skipped = engine.Call({"14", "1"}).status;
      if (skipped == kEndOfTable) break;
      if (skipped != 0) {
        ++f.lostPlace;
        ++f.lostCodes[skipped];
        break;
      }
      CheckCurrent(engine, "skip", f);
    }
  }
  log.Outcome("close", "", 0, engine.CloseAll(), true);
  std::FILE* out = std::fopen(Param(params, "report").c_str(), "w");
  if (out == nullptr) return 0;
  std::fprintf(out, "reads %ld\ntorn %ld\nwrongseeks %ld\nseekmisses %ld\nlostplace %ld\n", f.reads,
               f.torn, f.wrongSeeks, f.seekMisses, f.lostPlace);
  std::fprintf(out, "failedgoes %ld\n", f.failedGoes);
  for (const auto& [code, count] : f.lostCodes)
    std::fprintf(out, "lostcode %d %ld\n", code, count);
  for (const std::string& sample : f.samples)
    std::fprintf(out, "sample %s\n", sample.c_str());
  for (const std::string& id : f.seen)
    std::fprintf(out, "seen %s\n", id.c_str());
  std::fprintf(out, "end\n");
  std::fclose(out);
  return 0;
}

}  // namespace

int RunSidecarRole(const std::string& role, const Params& params) {
  if (role == "sidecar-write") return SidecarWrite(params);
  if (role == "sidecar-holder") return SidecarHolder(params);
  if (role == "sidecar-read") return SidecarRead(params);
  if (role == "race-read") return RaceRead(params);
  return -1;
}

}  // namespace tarnwick::stress
