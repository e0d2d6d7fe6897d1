// tarnwick_stress: several programs sharing one table, programs killed mid-write, file calls
// that fail and power failures at any point of a recorded workload, each run for real
// (processes, SIGKILL, an LD_PRELOAD shim) and judged by what a fresh process then finds in the
// files (scenarios.h). One line of figures per scenario; the
// exit status is non-zero when anything acknowledged was lost or doubled, a record appeared that
// no worker wrote, a pack or removal was left half done, an index did not verify or find a key,
// a process crashed or hung, a program was misled by the change record beside the table, or a
// call failed where the engine promises it does not (a reader
// whose calls a pack comes between may lose its place: that is counted apart, and passes).
//
//   tarnwick_stress [--short] [--dir DIR] [--seed N] [--only NAME,...] [--skip NAME,...]
//                   [sizes...]
//
// The same program is its own worker: `tarnwick_stress --role NAME key=value...` (workers.h).
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>

#include "scenarios.h"
#include "workers.h"

namespace tarnwick::stress {

namespace {

constexpr char kShimFile[] = "libtarnwick_fault_shim.so";

void Usage(std::FILE* out) {
  std::fprintf(
      out,
      "usage: tarnwick_stress [options]\n"
      "  --short             a quick run (seconds); fault injection and power loss only\n"
      "                      with the shim\n"
      "  --dir DIR           the run's folder is made inside DIR (default /tmp)\n"
      "  --seed N            seed of every random choice (default: from the clock)\n"
      "  --only NAME,...     scenarios to run: a name, or a prefix before '.'\n"
      "                      (append, append+index, open-beside-append, rewrite+index,\n"
      "                      pack-beside-readers, kill.append ... kill.rebuild, kill.pack+append,\n"
      "                      kill.batch+append, kill.compact, kill.compact+append, kill,\n"
      "                      faults, faults.sticky, power-loss.append ... power-loss.batch,\n"
      "                      power-loss, sidecar.kill-at-store, sidecar.scribbled,\n"
      "                      sidecar.replaced, sidecar.reader-race, sidecar)\n"
      "  --skip NAME,...     scenarios not to run, named as for --only\n"
      "  --writers K --appends M      concurrent appenders and appends each\n"
      "  --records R --rewrites M     records and rewrites per rewriter\n"
      "  --readers N --pack-records N --pack-rounds N   the pack beside readers\n"
      "  --big N             records of the table killed in pack, remove, builds, compact\n"
      "  --trials N          kill trials per operation (at least 50 for compact)\n"
      "  --window-ms N       kills of looping operations land within N ms at least\n"
      "  --fault-limit N     fault points per mode (0: every call counted)\n"
      "  --no-sticky         skip the sticky fault mode\n"
      "  --no-faults         skip fault injection\n"
      "  --power-states N    crash states per power-loss workload (default 1000)\n"
      "  --shim PATH         the fault shim (default: %s beside this program)\n"
      "  --timeout S         a worker running longer is hung (default 120)\n"
      "  --keep              keep every trial folder\n"
      "  --verbose           print every sample of a finding\n",
      kShimFile);
}

void ShortDefaults(Options& o) {
  o.shortMode = true;
  o.writers = 3;
  o.appends = 200;
  o.records = 100;
  o.rewrites = 200;
  o.packRecords = 1000;
  o.packRounds = 2;
  o.bigTable = 600;
  o.trials = 5;
  o.loopWindowMs = 20;
  o.faultLimit = 30;
  o.stickyFaults = false;
  o.powerStates = 30;
  o.timeoutSeconds = 60;
}

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Whether a list of --only or --skip names the scenario: by its name, or by a prefix before '.'.
bool Names(const std::vector<std::string>& list, const std::string& name) {
  for (const std::string& item : list) {
    if (name == item) return true;
    if (name.size() > item.size() && name.compare(0, item.size(), item) == 0 &&
        name[item.size()] == '.')
      return true;
  }
  return false;
}

bool Selected(const Options& o, const std::string& name) {
  return (o.only.empty() || Names(o.only, name)) && !Names(o.skip, name);
}

std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> names;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');)
    if (!item.empty()) names.push_back(item);
  return names;
}

// Parses the options; false (after a message) on a bad one.
bool ParseOptions(int argc, char** argv, Options& o, bool* noFaults, bool* help) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--short") ShortDefaults(o);  // first, so that sizes given later win
  }
  o.seed = std::random_device{}() ^ (static_cast<uint64_t>(time(nullptr)) << 20);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](long* out) {
      if (i + 1 >= args.size()) return false;
      char* end = nullptr;
      *out = std::strtol(args[++i].c_str(), &end, 10);
      return *end == '\0';
    };
    auto number = [&](int* out) {
      long v = 0;
      if (!value(&v) || v < 0) return false;
      *out = static_cast<int>(v);
      return true;
    };
    bool ok = true;
    if (a == "--short") {
    } else if (a == "--dir") {
      ok = i + 1 < args.size();
      if (ok) o.dir = args[++i];
    } else if (a == "--seed") {
      ok = i + 1 < args.size();
      if (ok) o.seed = std::strtoull(args[++i].c_str(), nullptr, 10);
    } else if (a == "--only") {
      ok = i + 1 < args.size();
      if (ok) o.only = SplitNames(args[++i]);
    } else if (a == "--skip") {
      ok = i + 1 < args.size();
      if (ok) o.skip = SplitNames(args[++i]);
    } else if (a == "--power-states") {
      ok = number(&o.powerStates) && o.powerStates >= 2;
    } else if (a == "--writers") {
      ok = number(&o.writers) && o.writers > 0;
    } else if (a == "--appends") {
      ok = number(&o.appends);
    } else if (a == "--records") {
      ok = number(&o.records) && o.records >= 2;
    } else if (a == "--rewrites") {
      ok = number(&o.rewrites);
    } else if (a == "--readers") {
      ok = number(&o.readers);
    } else if (a == "--pack-records") {
      ok = number(&o.packRecords);
    } else if (a == "--pack-rounds") {
      ok = number(&o.packRounds) && o.packRounds > 0;
    } else if (a == "--big") {
      ok = number(&o.bigTable) && o.bigTable >= 8;
    } else if (a == "--trials") {
      ok = number(&o.trials);
    } else if (a == "--window-ms") {
      ok = number(&o.loopWindowMs);
    } else if (a == "--fault-limit") {
      ok = number(&o.faultLimit);
    } else if (a == "--timeout") {
      ok = number(&o.timeoutSeconds) && o.timeoutSeconds > 0;
    } else if (a == "--shim") {
      ok = i + 1 < args.size();
      if (ok) o.shimPath = args[++i];
    } else if (a == "--no-sticky") {
      o.stickyFaults = false;
    } else if (a == "--no-faults") {
      *noFaults = true;
    } else if (a == "--keep") {
      o.keep = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--help" || a == "-h") {
      *help = true;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "tarnwick_stress: bad option %s\n", a.c_str());
      return false;
    }
  }
  return true;
}

int RunAll(Options o, bool noFaults) {
  if (o.shimPath.empty()) {
    const std::string beside = Directory(SelfPath()) + "/" + kShimFile;
    if (Exists(beside)) o.shimPath = beside;
  } else if (!Exists(o.shimPath)) {
    std::fprintf(stderr, "tarnwick_stress: no fault shim at %s\n", o.shimPath.c_str());
    return 2;
  }
  std::string parent = o.dir.empty() ? "/tmp" : o.dir;
  MakeDirectory(parent);
  std::string pattern = parent + "/tarnwick-stress-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "tarnwick_stress: cannot make a folder in %s: %s\n", parent.c_str(),
                 std::strerror(errno));
    return 2;
  }
  Run run(o, pattern);
  std::printf("tarnwick_stress: %s run, seed %llu, in %s%s\n", o.shortMode ? "short" : "long",
              static_cast<unsigned long long>(o.seed), run.root().c_str(),
              o.shimPath.empty() ? ", no fault shim" : "");
  PrintFiguresHeader();

  struct Scenario {
    std::string name;
    std::function<Figures()> run;
  };
  std::vector<Scenario> scenarios = {
      {"append", [&] { return RunConcurrentAppends(run, false); }},
      {"append+index", [&] { return RunConcurrentAppends(run, true); }},
      {"open-beside-append", [&] { return RunOpenBesideAppend(run); }},
      {"rewrite+index", [&] { return RunTwoRewriters(run); }},
      {"pack-beside-readers", [&] { return RunPackBesideReaders(run); }},
  };
  for (const std::string& op : KillOperations())
    scenarios.push_back({"kill." + op, [&run, op] { return RunKillTrials(run, op); }});
  scenarios.push_back({"faults", [&] { return RunFaultInjection(run, false); }});
  scenarios.push_back({"faults.sticky", [&] { return RunFaultInjection(run, true); }});
  for (const std::string& workload : PowerLossWorkloads()) {
    scenarios.push_back(
        {"power-loss." + workload, [&run, workload] { return RunPowerLoss(run, workload); }});
  }
  scenarios.push_back({"sidecar.kill-at-store", [&] { return RunSidecarKillAtStore(run); }});
  scenarios.push_back({"sidecar.scribbled", [&] { return RunSidecarScribbled(run); }});
  scenarios.push_back({"sidecar.replaced", [&] { return RunSidecarReplaced(run); }});
  scenarios.push_back({"sidecar.reader-race", [&] { return RunSidecarReaderRace(run); }});

  int ran = 0;
  int failed = 0;
  for (const Scenario& s : scenarios) {
    if (!Selected(o, s.name)) continue;
    const bool faults = s.name.compare(0, 6, "faults") == 0;
    if (faults && (noFaults || (s.name == "faults.sticky" && !o.stickyFaults))) continue;
    const bool needsShim = faults || s.name.compare(0, 11, "power-loss.") == 0;
    if (needsShim && o.shimPath.empty()) {
      // The short run (and the sanitizer build, which has no shim) goes without; a long run
      // must not pass for want of it.
      std::printf("%-20s skipped: no fault shim%s\n", s.name.c_str(), o.shortMode ? "" : " (FAIL)");
      if (!o.shortMode) ++failed;
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    Figures figures = s.run();
    figures.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PrintFigures(figures, o.verbose);
    ++ran;
    if (figures.Failed()) ++failed;
  }
  if (ran == 0 && failed == 0) std::printf("no scenario matches --only\n");
  if (failed == 0 && !o.keep) {
    RemoveTree(run.root());
  } else {
    std::printf("files kept in %s\n", run.root().c_str());
  }
  std::printf("tarnwick_stress: %d scenarios, %d failed\n", ran, failed);
  return failed == 0 && ran > 0 ? 0 : 1;
}

}  // namespace

}  // namespace tarnwick::stress

int main(int argc, char** argv) {
  using namespace tarnwick::stress;
  RememberSelfPath();
  if (argc >= 3 && std::strcmp(argv[1], "--role") == 0) {
    Params params;
    for (int i = 3; i < argc; ++i) {
      const char* eq = std::strchr(argv[i], '=');
      if (eq != nullptr) params[std::string(argv[i], static_cast<size_t>(eq - argv[i]))] = eq + 1;
    }
    const int rc = RunRole(argv[2], params);
    if (rc < 0) {
      std::fprintf(stderr, "tarnwick_stress: no role %s\n", argv[2]);
      return 2;
    }
    return rc;
  }
  // A worker that dies before reading its go byte must not take the harness with it.
  signal(SIGPIPE, SIG_IGN);
  Options options;
  bool noFaults = false;
  bool help = false;
  if (!ParseOptions(argc, argv, options, &noFaults, &help)) {
    Usage(stderr);
    return 2;
  }
  if (help) {
    Usage(stdout);
    return 0;
  }
  return RunAll(options, noFaults);
}
