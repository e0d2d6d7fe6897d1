// tarnwick_workload: the standard workload (W1..W7) and the bulk workloads (W8, W9) against
// Tarnwick and SQLite in one process run, with the workload's checks; prints one line per system
// and workload (median seconds over the runs, operations per second, microseconds per
// operation, file system calls per operation, check) and then the time ratio Tarnwick/SQLite.
//
// W8 bulk load: the N records appended in one batch (Tarnwick: one command 1000; SQLite: the
// inserts in one transaction) into a new table, once without an index and once with an index on
// NAME open (created before the load). W9 batch scan: the indexed table of W8 visited in NAME
// order reading NAME, 1,000 records per call (Tarnwick: command 1001; SQLite: SELECT name ...
// ORDER BY name). W8 and W9 are checked as W1/W3 and W5 are.
//
//   tarnwick_workload [--n N] [--runs R] [--dir DIR] [--only W1,W3] [--systems tarnwick,sqlite]
//                     [--lookups M] [--count-flushes] [--scale N1,N2,...] [--dump]
//
// Every run of every system starts in a new empty directory under DIR (default /dev/shm, a
// tmpfs, where a flush costs next to nothing and the figures show the engines' own work); all
// of it is removed at the end. --lookups changes the 100,000 seeks and updates of W4 and W7 (for
// quick profiling runs only). --dump prints the data set, one 56-byte record text per line, and
// exits.
//
// --scale is the scaling run instead: the selected workloads on Tarnwick alone, once for each N
// of the list, and one table of microseconds per operation by workload and N. With W2, the
// table's index is also built once more by tarnwick_index_probe, in a process of its own, for
// the build's peak resident memory (getrusage) and its sort file's largest size. From
// --direct-from N on (default 2,000,000), W1 and W3 write their table files straight (W3 then
// builds its index with one command 31) instead of making N calls; the table says so.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "workload_runner.h"

namespace tarnwick {
namespace {

enum System : int { kTarnwick = 0, kSqlite = 1 };
constexpr int kSystemCount = 2;
constexpr const char* kSystemNames[kSystemCount] = {"Tarnwick", "SQLite"};

struct Options {
  int32_t records = kDefaultRecords;
  std::vector<int32_t> scale;  // the Ns of a scaling run
  int32_t runs = 1;
  int32_t lookups = kLookups;
  std::string directory;
  WorkloadSelection selection{};  // reported workloads
  bool systems[kSystemCount] = {true, true};
  bool countFlushes = false;
  bool dump = false;
  int32_t directFrom = 2000000;  // scaling runs: N from which W1 and W3 write tables straight
};

[[noreturn]] void Usage(const char* problem) {
  std::fprintf(stderr,
               "tarnwick_workload: %s\n"
               "usage: tarnwick_workload [--n N] [--runs R] [--dir DIR] [--only W1,W3,...]\n"
               "                         [--systems tarnwick,sqlite] [--lookups M]\n"
               "                         [--count-flushes] [--scale N1,N2,...]\n"
               "                         [--direct-from N] [--dump]\n",
               problem);
  std::exit(2);
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    std::string item = text.substr(start, comma - start);
    for (char& c : item)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!item.empty()) items.push_back(item);
    start = comma + 1;
  }
  return items;
}

int32_t PositiveNumber(const char* text, const char* option) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || value < 1 || value > 100000000)
    Usage((std::string(option) + " needs a positive number").c_str());
  return static_cast<int32_t>(value);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  options.selection.fill(true);
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--count-flushes") {
      options.countFlushes = true;
    } else if (option == "--dump") {
      options.dump = true;
    } else if (!hasValue) {
      Usage(("unknown option or missing value: " + option).c_str());
    } else if (option == "--n") {
      options.records = PositiveNumber(argv[++i], "--n");
    } else if (option == "--runs") {
      options.runs = PositiveNumber(argv[++i], "--runs");
    } else if (option == "--scale") {
      for (const std::string& item : SplitList(argv[++i]))
        options.scale.push_back(PositiveNumber(item.c_str(), "--scale"));
      if (options.scale.empty()) Usage("--scale needs a list of record counts");
    } else if (option == "--direct-from") {
      options.directFrom = PositiveNumber(argv[++i], "--direct-from");
    } else if (option == "--lookups") {
      options.lookups = PositiveNumber(argv[++i], "--lookups");
    } else if (option == "--dir") {
      options.directory = argv[++i];
    } else if (option == "--only") {
      options.selection.fill(false);
      for (const std::string& item : SplitList(argv[++i])) {
        if (item.size() != 2 || item[0] != 'w' || item[1] < '1' || item[1] > '9')
          Usage(("no such workload: " + item).c_str());
        // W8 is the bulk load without an index and with one; W9 follows them.
        if (item[1] == '8') {
          options.selection[kBulkLoad] = options.selection[kBulkLoadIndexed] = true;
        } else {
          options.selection[item[1] == '9' ? kBatchScan : item[1] - '1'] = true;
        }
      }
    } else if (option == "--systems") {
      options.systems[kTarnwick] = options.systems[kSqlite] = false;
      for (const std::string& item : SplitList(argv[++i])) {
        if (item == "tarnwick")
          options.systems[kTarnwick] = true;
        else if (item == "sqlite")
          options.systems[kSqlite] = true;
        else
          Usage(("no such system: " + item).c_str());
      }
    } else {
      Usage(("unknown option: " + option).c_str());
    }
  }
  if (!options.scale.empty()) {
    if (!options.systems[kTarnwick]) Usage("--scale runs Tarnwick only");
    options.systems[kSqlite] = false;
  }
  if (options.directory.empty())
    options.directory = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  return options;
}

// The reported workloads and the ones they need: W2 works on W1's table, W4..W7 on W3's, W9 on
// the indexed table of W8.
WorkloadSelection WithPrerequisites(const WorkloadSelection& reported) {
  WorkloadSelection run = reported;
  if (run[kBuildIndex]) run[kAppend] = true;
  if (run[kBatchScan]) run[kBulkLoadIndexed] = true;
  for (int w = kSeek; w <= kUpdate; ++w) {
    if (run[w]) run[kAppendIndexed] = true;
  }
  return run;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One system and workload over all runs.
struct Summary {
  bool ran = false;
  double seconds = 0;  // median
  int64_t ops = 0;
  double callsPerOp = 0;     // median
  double flushesPerOp = -1;  // median; -1 where nothing is flushed per operation by design
  bool ok = true;
  std::string problem;
};

Summary Summarize(const std::vector<WorkloadResults>& runs, int workload) {
  Summary summary;
  std::vector<double> seconds;
  std::vector<double> calls;
  std::vector<double> flushes;
  for (const WorkloadResults& results : runs) {
    const WorkloadResult& result = results[workload];
    if (!result.ran) continue;
    summary.ran = true;
    seconds.push_back(result.seconds);
    summary.ops = result.ops;
    if (result.ops > 0) {
      calls.push_back(static_cast<double>(result.calls) / result.ops);
      flushes.push_back(static_cast<double>(result.flushes) / result.ops);
    }
    if (!result.ok && summary.ok) {
      summary.ok = false;
      summary.problem = result.problem;
    }
  }
  summary.seconds = Median(seconds);
  summary.callsPerOp = Median(calls);
  const bool flushing = workload == kAppend || workload == kAppendIndexed || workload == kUpdate ||
                        workload == kBulkLoad || workload == kBulkLoadIndexed;
  if (flushing && !flushes.empty()) summary.flushesPerOp = Median(flushes);
  return summary;
}

void PrintReport(const Options& options, const std::string& where,
                 const std::vector<WorkloadResults> (&runs)[kSystemCount]) {
  std::printf("Standard workload: N = %d, %d run%s (medians), in %s\n", options.records,
              options.runs, options.runs == 1 ? "" : "s", where.c_str());
  std::printf("%-9s %-18s %9s %10s %12s %9s %9s%s  %s\n", "system", "workload", "ops", "seconds",
              "ops/s", "us/op", "calls/op", options.countFlushes ? "  flushes/op" : "", "check");
  Summary summaries[kSystemCount][kWorkloadCount];
  for (int s = 0; s < kSystemCount; ++s) {
    for (int w = 0; w < kWorkloadCount; ++w) {
      Summary& summary = summaries[s][w];
      summary = Summarize(runs[s], w);
      if (!options.systems[s] || !options.selection[w] || !summary.ran) continue;
      const double opsPerSecond = summary.seconds > 0 ? summary.ops / summary.seconds : 0;
      std::string flushes;
      if (options.countFlushes) {
        char text[32];
        if (summary.flushesPerOp >= 0)
          std::snprintf(text, sizeof text, "  %10.3f", summary.flushesPerOp);
        else
          std::snprintf(text, sizeof text, "  %10s", "-");
        flushes = text;
      }
      const double microsPerOp = summary.ops > 0 ? summary.seconds * 1e6 / summary.ops : 0;
      std::printf("%-9s %-18s %9lld %10.4f %12.0f %9.3f %9.2f%s  %s\n", kSystemNames[s],
                  WorkloadName(w), static_cast<long long>(summary.ops), summary.seconds,
                  opsPerSecond, microsPerOp, summary.callsPerOp, flushes.c_str(),
                  summary.ok ? "ok" : ("FAILED: " + summary.problem).c_str());
    }
  }
  if (!options.systems[kTarnwick] || !options.systems[kSqlite]) return;
  std::printf("Ratio Tarnwick/SQLite (median seconds; below 1: Tarnwick is faster)\n");
  for (int w = 0; w < kWorkloadCount; ++w) {
    const Summary& tarnwick = summaries[kTarnwick][w];
    const Summary& sqlite = summaries[kSqlite][w];
    if (!options.selection[w] || !tarnwick.ran || !sqlite.ran) continue;
    const bool checked = tarnwick.ok && sqlite.ok;
    // The goals of the bulk workloads, where they apply.
    const char* goal = w == kBulkLoad          ? "  (goal on tmpfs: at most 1.5)"
                       : w == kBulkLoadIndexed ? "  (goal on disk: at most 3)"
                       : w == kBatchScan       ? "  (goal on tmpfs: at most 3)"
                                               : "";
    if (sqlite.seconds > 0)
      std::printf("%-18s %8.2f%s%s\n", WorkloadName(w), tarnwick.seconds / sqlite.seconds,
                  checked ? "" : "  (a check FAILED)", goal);
  }
}

void Dump(int32_t records) {
  for (const DatasetRecord& record : MakeDataset(records))
    std::printf("%s\n", record.Text().c_str());
}

// The scaling table: microseconds per operation, one line per reported workload and one column
// per N; then how W2's cost per key grows from the second largest N to the largest. False when
// a check failed.
// What tarnwick_index_probe reports of one build in a process of its own.
struct BuildFigures {
  bool ran = false;
  double peakMegabytes = 0;
  double sortFileMegabytes = 0;
};

// Builds the index of `table` again in tarnwick_index_probe (beside this program).
BuildFigures ProbeBuild(const std::string& table, const std::string& index) {
  BuildFigures figures;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return figures;
  const std::string command = (self.parent_path() / "tarnwick_index_probe").string() + " build '" +
                              table + "' '" + index + "' NAME";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return figures;
  long long peakKb = 0;
  long long sortBytes = 0;
  double seconds = 0;
  char records[32];
  const int read = std::fscanf(pipe, "records %31s seconds %lf peak_kb %lld sort_file_bytes %lld",
                               records, &seconds, &peakKb, &sortBytes);
  if (pclose(pipe) == 0 && read == 4) {
    figures.ran = true;
    figures.peakMegabytes = static_cast<double>(peakKb) / 1024.0;
    figures.sortFileMegabytes = static_cast<double>(sortBytes) / (1024.0 * 1024.0);
  }
  return figures;
}

// A workload's microseconds per operation at N = scale[large] over those at N = scale[small].
void PrintGrowth(const Options& options, const std::vector<WorkloadResults>& byRecords, int w,
                 size_t large, size_t small, const char* what, double goal) {
  const WorkloadResult& atLarge = byRecords[large][w];
  const WorkloadResult& atSmall = byRecords[small][w];
  if (!atLarge.ok || !atSmall.ok || atLarge.ops <= 0 || atSmall.ops <= 0 || atSmall.seconds <= 0)
    return;
  const double growth = (atLarge.seconds / atLarge.ops) / (atSmall.seconds / atSmall.ops);
  std::printf("%s: %s at N = %d over that at N = %d: %.2f (goal: at most %.1f)\n", WorkloadName(w),
              what, options.scale[large], options.scale[small], growth, goal);
}

bool PrintScaling(const Options& options, const std::vector<WorkloadResults>& byRecords,
                  const std::vector<BuildFigures>& builds) {
  std::printf("Scaling: Tarnwick, one run per N, in %s: microseconds per operation\n",
              options.directory.c_str());
  std::printf("%-18s", "workload");
  for (const int32_t records : options.scale)
    std::printf(" %12s", ("N = " + std::to_string(records)).c_str());
  std::printf("\n");
  std::vector<std::string> failures;
  for (int w = 0; w < kWorkloadCount; ++w) {
    if (!options.selection[w]) continue;
    std::printf("%-18s", WorkloadName(w));
    for (size_t k = 0; k < options.scale.size(); ++k) {
      const WorkloadResult& result = byRecords[k][w];
      if (!result.ok) {
        std::printf(" %12s", "FAILED");
        failures.push_back(std::string(WorkloadName(w)) +
                           " at N = " + std::to_string(options.scale[k]) + ": " + result.problem);
      } else {
        std::printf(" %12.3f", result.ops > 0 ? result.seconds * 1e6 / result.ops : 0.0);
      }
    }
    std::printf("\n");
  }
  if (options.selection[kBuildIndex]) {
    std::printf("%-18s", "W2 peak memory MB");
    for (const BuildFigures& b : builds)
      b.ran ? std::printf(" %12.1f", b.peakMegabytes) : std::printf(" %12s", "-");
    std::printf("\n%-18s", "W2 sort file MB");
    for (const BuildFigures& b : builds)
      b.ran ? std::printf(" %12.1f", b.sortFileMegabytes) : std::printf(" %12s", "-");
    std::printf(
        "\n(the build's peak resident memory, getrusage, and its sort file's largest size, "
        "from tarnwick_index_probe building the same index in a process of its own; "
        "bound: 64 MB)\n");
  }
  for (size_t k = 0; k < options.scale.size(); ++k) {
    if (options.scale[k] >= options.directFrom) {
      std::printf(
          "W1 and W3 at N = %d write the table file straight (W3 then builds its index "
          "with one command 31), not N calls\n",
          options.scale[k]);
    }
  }
  for (const std::string& failure : failures)
    std::printf("FAILED: %s\n", failure.c_str());

  if (!options.selection[kBuildIndex] || options.scale.size() < 2) return failures.empty();
  // The largest N and the next below it, wherever they stand in the list.
  std::vector<size_t> order(options.scale.size());
  for (size_t k = 0; k < order.size(); ++k)
    order[k] = k;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return options.scale[a] < options.scale[b]; });
  const size_t large = order[order.size() - 1];
  const size_t small = order[order.size() - 2];
  PrintGrowth(options, byRecords, kBuildIndex, large, small, "cost per key",
              options.scale[large] >= 10000000 ? 1.5 : 1.3);
  const size_t smallest = order[0];
  if (smallest != small) {
    for (const int w : {kSeek, kOrderedScan}) {
      if (options.selection[w])
        PrintGrowth(options, byRecords, w, large, smallest, "cost per operation", 2.0);
    }
  }
  return failures.empty();
}

// The scaling run: for each N in turn, its own data set (dropped before the next N's is made)
// and a fresh directory under `base`, where the selected workloads and those they need run once.
bool RunScaling(const Options& options, const std::string& base) {
  const WorkloadSelection toRun = WithPrerequisites(options.selection);
  std::vector<WorkloadResults> byRecords;
  std::vector<BuildFigures> builds;
  for (const int32_t records : options.scale) {
    const std::string directory = base + "/n" + std::to_string(records);
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    std::fprintf(stderr, "N = %d: Tarnwick\n", records);
    {
      WorkloadInputs inputs = WorkloadInputs::Make(records, options.lookups);
      inputs.directTables = records >= options.directFrom;
      byRecords.push_back(RunTarnwickWorkloads(inputs, directory, toRun));
    }
    builds.push_back(options.selection[kBuildIndex]
                         ? ProbeBuild(directory + "/A", directory + "/APROBE")
                         : BuildFigures{});
    std::filesystem::remove_all(directory, error);
  }
  return PrintScaling(options, byRecords, builds);
}

int Main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  if (options.dump) {
    Dump(options.records);
    return 0;
  }
  const std::string base = options.directory + "/tarnwick-workload-" + std::to_string(getpid());
  std::error_code error;
  std::filesystem::create_directories(base, error);
  if (error) {
    std::fprintf(stderr, "tarnwick_workload: cannot create %s: %s\n", base.c_str(),
                 error.message().c_str());
    return 1;
  }
  if (!options.scale.empty()) {
    const bool ok = RunScaling(options, base);
    std::filesystem::remove_all(base, error);
    return ok ? 0 : 1;
  }

  const WorkloadInputs inputs = WorkloadInputs::Make(options.records, options.lookups);
  const WorkloadSelection toRun = WithPrerequisites(options.selection);

  std::vector<WorkloadResults> runs[kSystemCount];
  for (int32_t run = 1; run <= options.runs; ++run) {
    // Alternate which system goes first, so that neither always meets a warmer machine.
    for (int k = 0; k < kSystemCount; ++k) {
      const int s = run % 2 == 1 ? k : kSystemCount - 1 - k;
      if (!options.systems[s]) continue;
      const std::string directory =
          base + "/run" + std::to_string(run) + "-" + (s == kTarnwick ? "tarnwick" : "sqlite");
      std::filesystem::create_directories(directory, error);
      std::fprintf(stderr, "run %d/%d: %s\n", run, options.runs, kSystemNames[s]);
      runs[s].push_back(s == kTarnwick ? RunTarnwickWorkloads(inputs, directory, toRun)
                                       : RunSqliteWorkloads(inputs, directory, toRun));
      std::filesystem::remove_all(directory, error);
    }
  }
  std::filesystem::remove_all(base, error);

  PrintReport(options, options.directory, runs);
  if (options.systems[kTarnwick]) {
    // The path every engine call takes, measured apart from any file work.
    constexpr int32_t kCalls = 200000;
    std::vector<double> costs;
    for (int32_t run = 1; run <= options.runs; ++run)
      costs.push_back(CommandPathNanoseconds(kCalls));
    std::sort(costs.begin(), costs.end());
    const double median = costs[costs.size() / 2];
    if (median < 0) {
      std::printf("Command path: FAILED (the engine could not be started or answered wrongly)\n");
      return 1;
    }
    std::printf(
        "Command path: Tarnwick(48, \"xyz\", \"ab\") through the C interface and the "
        "plug-in: %.0f ns per call (median of %d runs of %d calls)\n",
        median, options.runs, kCalls);
  }
  bool allOk = true;
  for (int s = 0; s < kSystemCount; ++s) {
    for (int w = 0; w < kWorkloadCount; ++w) {
      if (options.selection[w]) allOk = allOk && Summarize(runs[s], w).ok;
    }
  }
  return allOk ? 0 : 1;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  return tarnwick::Main(argc, argv);
}
