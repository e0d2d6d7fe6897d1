#include "workers.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "ack_log.h"
#include "engine_client.h"
#include "inspector.h"
#include "pass_log.h"
#include "record_values.h"
#include "sidecar_roles.h"
#include "table_image.h"
#include "worker_calls.h"

namespace tarnwick::stress {

namespace {

// Creates the ID index over the table (replacing the file), for the templates.
int SetupIndex(const Params& params) {
  Engine engine;
  if (!engine.ok()) return kNoEngine;
  if (engine.OpenTable(TablePath(params)) <= 0) return kSetupFailed;
  const std::string name = Param(params, "name", kIdIndexName);
  const std::string key = Param(params, "key", "ID");
  const int index = engine.Call({"31", IndexPath(params, name), key, "0", "0"}).status;
  if (index <= 0) {
    std::fprintf(stderr, "setup-index: create answered %d\n", index);
    return kSetupFailed;
  }
  return engine.CloseAll() == 0 ? 0 : kSetupFailed;
}

// Writes the memo of every template record (<prefix><n>, r1..r<last> by default) `versions` times,
// so that the memo file holds the last version of each and the garbage of the earlier ones.
int SetupMemos(const Params& params) {
  Engine engine;
  if (!engine.ok()) return kNoEngine;
  if (engine.OpenTable(TablePath(params)) <= 0) return kSetupFailed;
  const int last = static_cast<int>(ParamLong(params, "last", 1));
  const int versions = static_cast<int>(ParamLong(params, "versions", 1));
  const std::string prefix = Param(params, "prefix", "r");
  for (int v = 1; v <= versions; ++v) {
    for (int n = 1; n <= last; ++n) {
      const std::string text = MemoFor(BaseName(prefix, n), v);
      const int written = engine.WriteMemo(n, text);
      if (written != static_cast<int>(text.size())) {
        std::fprintf(stderr, "setup-memos: record %d version %d answered %d\n", n, v, written);
        return kSetupFailed;
      }
    }
  }
  return engine.CloseAll() == 0 ? 0 : kSetupFailed;
}

// Appends w<writer>-1, w<writer>-2, ...
int Append(const Params& params) {
  return OnOpenTable(params, WithIndex(params), false, [&](Engine& engine, AckLog& log) {
    const std::string writer = BaseName("w", ParamLong(params, "writer")) + "-";
    const long count = Count(params);
    // pastTheEnd=1: every other append writes record count + 1 by its number.
    const bool pastTheEnd = ParamLong(params, "pastTheEnd", 0) != 0;
    for (long seq = 1; seq <= count; ++seq) {
      const std::string id = BaseName(writer, seq);
      if (pastTheEnd && seq % 2 == 0)
        Logged(log, "append", id, [&] { return engine.AppendPastTheEnd(id); });
      else
        LoggedAppend(engine, log, id);
    }
  });
}

// Appends batches b<writer>.1, b<writer>.2, ... of kBatchRecords records each (command 1000).
int AppendBatches(const Params& params) {
  return OnOpenTable(params, WithIndex(params), false, [&](Engine& engine, AckLog& log) {
    const long count = Count(params);
    for (long seq = 1; seq <= count; ++seq) {
      const std::string batch = BaseName("b", seq);
      Logged(log, "batch", batch, [&] { return engine.AppendBatch(batch); });
    }
  });
}

// Rewrites random records of first..last (r<n> in the template).
int Rewrite(const Params& params) {
  return OnOpenTable(params, WithIndex(params), false, [&](Engine& engine, AckLog& log) {
    RandomVersions(params, [&](int n, long v) { LoggedRewrite(engine, log, "r", n, v); });
  });
}

// Writes memos of random records of first..last.
int WriteMemos(const Params& params) {
  return OnOpenTable(params, WithIndex(params), false, [&](Engine& engine, AckLog& log) {
    RandomVersions(params, [&](int n, long v) { LoggedMemo(engine, log, "r", n, v); });
  });
}

// Opens and closes the table read-write until told to stop: every open checks the file's size
// against its count, beside another program's appends.
int OpenLoop(const Params& params) {
  Engine engine;
  if (!engine.ok()) return kNoEngine;
  AckLog log(Param(params, "log"));
  if (!Handshake()) return 0;
  long rounds = 0;
  while (!StopRequested(params)) {
    const int table = engine.OpenTable(TablePath(params));
    if (!log.Outcome("open", "", 0, table, table > 0)) continue;
    const int closed = engine.Call({"4", std::to_string(table)}).status;
    log.Outcome("close", "", 0, closed, closed == 0);
    ++rounds;
  }
  log.Write('K', "open-rounds", "", 0, rounds);
  return 0;
}

// One pass over the table: the first record, then skips of 1 until past the last, the ID of
// each record read. It stops at the first call that fails.
ReadPass WalkTable(Engine& engine, long number) {
  ReadPass pass;
  pass.number = number;
  pass.startNs = MonotonicNs();
  const char* call = "top";
  int status = engine.Call({"11"}).status;
  while (status == 0) {
    std::string id;
    status = engine.Field("ID", &id);
    if (status != 0) {
      call = "field";
      break;
    }
    pass.ids.push_back(id);
    call = "skip";
    status = engine.Call({"14", "1"}).status;
  }
  pass.endNs = MonotonicNs();
  pass.status = status;
  if (status != 3) pass.endedBy = call;
  return pass;
}

// Walks the whole table again and again (record order, or the ID index's order with index=1),
// each pass written to the pass log (pass_log.h), until told to stop; the pass begun after the
// stop is the last, so the last pass of every reader sees the table as the other workers left
// it. 'P' once the first pass is done.
int ReadLoop(const Params& params) {
  return OnOpenTable(params, WithIndex(params), true, [&](Engine& engine, AckLog&) {
    LineFile passes(Param(params, "passes"));
    // A pass that failed is not begun again at once: a failure that repeats is met at the pace
    // of a millisecond, not of a spinning loop.
    bool failed = false;
    for (long number = 1;; ++number) {
      const bool last = StopRequested(params);
      if (failed) usleep(1000);
      const ReadPass pass = WalkTable(engine, number);
      WritePass(passes, pass);
      if (number == 1) NotifyHarness('P');
      if (last) break;
      failed = !pass.Whole();
    }
  });
}

// rounds packs (command 18); before each but the first, every deleteEvery-th record is marked
// deleted (command 15), its base logged.
int Pack(const Params& params) {
  return OnOpenTable(params, WithIndex(params), false, [&](Engine& engine, AckLog& log) {
    const long rounds = ParamLong(params, "rounds", 1);
    const int every = static_cast<int>(ParamLong(params, "deleteEvery", 0));
    for (long round = 1; round <= rounds; ++round) {
      const int count = round > 1 && every > 0 ? engine.Call({"19"}).status : 0;
      for (int n = every; n > 0 && n <= count; n += every) {
        std::string id;
        if (engine.Call({"10", std::to_string(n)}).status != 0 || engine.Field("ID", &id) != 0) {
          log.Outcome("read", "", n, -1, false);
          continue;
        }
        std::string base;
        int version = 0;
        SplitId(id, &base, &version);
        const std::string number = std::to_string(n);
        Logged(log, "delete", base, [&] { return engine.Call({"15", number, number}).status; });
      }
      Timed(log, "pack", round, [&] { return engine.Call({"18"}).status; });
    }
  });
}

// Removes records first..last (command 17).
int Remove(const Params& params) {
  return OnOpenTable(params, WithIndex(params), false, [&](Engine& engine, AckLog& log) {
    Timed(log, "remove", 0, [&] {
      return engine.Call({"17", Param(params, "first"), Param(params, "last")}).status;
    });
  });
}

// Builds the ID index anew: mode=create rebuilds the file in place with the key (command 31),
// mode=rebuild rebuilds the open index (command 32).
int Build(const Params& params) {
  const bool rebuild = Param(params, "mode") == "rebuild";
  return OnOpenTable(params, rebuild, false, [&](Engine& engine, AckLog& log) {
    const auto build = [&] {
      return rebuild ? engine.Call({"32", "1"}).status
                     : engine.Call({"31", IndexPath(params), "ID", "0", "0"}).status;
    };
    Timed(log, "build", 0, build, !rebuild);
  });
}

// Compacts the memo file once (command 1002), timed.
int Compact(const Params& params) {
  return OnOpenTable(params, WithIndex(params), false, [&](Engine& engine, AckLog& log) {
    Timed(log, "compact", 0, [&] { return engine.Call({"1002"}).status; });
  });
}

// The fault-injection workload over the fault template (i1..i24, every fourth deleted, ID
// index): appends, rewrites that change the key, memos in place and moved, a deletion, a pack,
// a new index on AMOUNT and one more append, then close. It goes on after failures: each
// operation stands alone, and the log says which were acknowledged.
int FaultWorkload(const Params& params) {
  Engine engine;
  if (!engine.ok()) return kNoEngine;
  AckLog log(Param(params, "log"));
  if (!OpenForWork(engine, params, log, true)) {
    log.Outcome("close", "", 0, engine.CloseAll(), true);
    return 0;
  }
  for (int j = 1; j <= 4; ++j)
    LoggedAppend(engine, log, BaseName("a", j));
  for (int n = 1; n <= 3; ++n)
    LoggedRewrite(engine, log, "i", n, 1);
  LoggedRewrite(engine, log, "i", 1, 2);
  for (int v = 1; v <= 3; ++v)
    LoggedMemo(engine, log, "i", 5, v);
  LoggedMemo(engine, log, "i", 6, 1);
  Logged(log, "delete", "i7", [&] { return engine.Call({"15", "7", "7"}).status; });
  Logged(log, "pack", "", [&] { return engine.Call({"18"}).status; });
  const auto amountIndex = [&] {
    return engine.Call({"31", IndexPath(params, "AMT"), "AMOUNT", "0", "0"}).status;
  };
  Logged(log, "build", "AMT", amountIndex, true);
  LoggedAppend(engine, log, "a5");
  const int closed = engine.CloseAll();
  log.Outcome("close", "", 0, closed, closed == 0);
  return 0;
}

}  // namespace

int RunRole(const std::string& role, const Params& params) {
  struct Entry {
    const char* name;
    int (*run)(const Params&);
  };
  static constexpr Entry kRoles[] = {
      {"setup-index", SetupIndex},
      {"setup-memos", SetupMemos},
      {"compact", Compact},
      {"append", Append},
      {"batch-append", AppendBatches},
      {"rewrite", Rewrite},
      {"memo", WriteMemos},
      {"open-loop", OpenLoop},
      {"read-loop", ReadLoop},
      {"pack", Pack},
      {"remove", Remove},
      {"build", Build},
      {"fault-workload", FaultWorkload},
      {"inspect", RunInspectRole},
  };
  for (const Entry& entry : kRoles) {
    if (role == entry.name) return entry.run(params);
  }
  return RunSidecarRole(role, params);
}

}  // namespace tarnwick::stress
