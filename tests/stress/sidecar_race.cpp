// sidecar.reader-race: two readers (one read-write, one read-only) go to, seek and skip along an
// indexed table without the memo field, where their reads may go without locks, while writers
// one after another rewrite records with new keys and are killed (SIGKILL) at random moments.
// Every record a reader is answered must be whole (its fields belong together and to its record
// number) and a version that some writer wrote; a seek that answers found must be on its key.
// At the end a fresh process verifies the index and the harness checks the files.
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ack_log.h"
#include "record_values.h"
#include "scenarios.h"
#include "sidecar_trial.h"
#include "trial_judge.h"

namespace tarnwick::stress {

namespace {

// The loop counter tells the readers apart: reader 1 opens the table read-only, any other
// read-write, so a higher count would add read-write readers.
constexpr int kReaders = 2;
// Each writer's versions begin at a multiple of this: no two writers write the same version.
constexpr long kVersionsPerWriter = 1000;

// One reader's findings, as parsed from the text file that RaceRead writes when it ends.
struct RaceReport {
  // Stays false when the file is absent or cut short.
  bool complete = false;
  std::map<std::string, long> counts;  // reads, torn, wrongseeks, seekmisses, lostplace, ...
  std::vector<std::string> samples;
  std::vector<std::string> seen;
  std::map<int, long> lostCodes;
};

// A line is a keyword and its value. A keyword not handled by name is taken as a count, so a new
// counter in RaceRead needs no change here, only a use in the scenario below.
RaceReport ReadRaceReport(const std::string& path) {
  RaceReport report;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "sample") {
      // Skips "sample" and one space, and keeps the rest with its inner spaces, which reading by
      // words would lose.
      report.samples.push_back(line.substr(7));
    } else if (key == "seen") {
      std::string id;
      words >> id;
      report.seen.push_back(id);
    } else if (key == "lostcode") {
      int code = 0;
      long count = 0;
      words >> code >> count;
      report.lostCodes[code] += count;
    } else if (key == "end") {
      // RaceRead prints this line last, so it vouches for the lines before it.
      report.complete = true;
    } else {
      words >> report.counts[key];
    }
  }
  return report;
}

}  // namespace

// Starts the readers first, runs the writers one by one, then stops the readers and only then
// reads the logs and reports, when nobody adds to them any more.
Figures RunSidecarReaderRace(Run& run) {
  Figures figures;
  figures.name = "sidecar.reader-race";
  figures.errorsFail = true;
  const Options& o = run.options();
  const int recordCount = o.shortMode ? 100 : 200;
  const std::vector<TemplateRecord> records = NumberedRecords(recordCount);
  const std::string trial = run.NewTrial("sidecar-race");
  if (trial.empty() || !MakeTemplate(trial + "/data", records, true, run, figures, false)) {
    // A reason already set by MakeTemplate is kept, being more exact than this one.
    if (figures.broken.empty()) figures.broken = "cannot make the race's table";
    return figures;
  }
  const std::string data = trial + "/data";
  const std::string stop = trial + "/stop";
  const int timeoutMs = run.timeoutMs();
  std::mt19937_64 random = run.Random(figures.name);

  std::vector<Child> readers;
  for (int r = 0; r < kReaders; ++r) {
    const std::string name = trial + "/reader" + std::to_string(r);
    // The shift leaves the seed below 2^62, so it fits the signed 64-bit long that the worker
    // parses it into.
    readers.push_back(Child::Start("race-read",
                                   {{"dir", data},
                                    {"log", name + ".log"},
                                    {"report", name + ".report"},
                                    {"stop", stop},
                                    {"records", std::to_string(recordCount)},
                                    {"readOnly", r == 1 ? "1" : "0"},
                                    {"seed", std::to_string(random() >> 2)}},
                                   {}, name + ".err"));
  }
  // RaceRead sends its notice once table and index are open, so the first writer already meets
  // running readers. A reader that failed to open shows up later by its missing report.
  for (Child& reader : readers)
    reader.WaitNotice(timeoutMs);

  const long windowMicros = static_cast<long>(o.loopWindowMs) * 1000;
  std::vector<std::string> logs;
  for (int t = 0; t < o.trials; ++t) {
    ++figures.trials;
    const std::string log = trial + "/writer" + std::to_string(t) + ".log";
    logs.push_back(log);
    // The first writer starts at version 1000, the second at 2000.
    Child writer = Child::Start("rewrite",
                                {{"dir", data},
                                 {"log", log},
                                 {"index", "1"},
                                 {"first", "1"},
                                 {"last", std::to_string(recordCount)},
                                 {"seed", std::to_string(random() >> 2)},
                                 {"versionFrom", std::to_string((t + 1) * kVersionsPerWriter)}},
                                {}, trial + "/writer.err");
    if (writer.WaitNotice(timeoutMs) == 'R') {
      writer.Go();
      if (writer.WaitNotice(timeoutMs) == 'S') {
        // The remainder by window + 1 includes both ends: a window of 50 ms gives 0 to 50000 us,
        // and one of 0 gives 0 rather than a division by zero.
        Pause(static_cast<long>(random() % static_cast<uint64_t>(windowMicros + 1)));
        writer.Kill();
      }
    }
    // Waiting here, killed or not, keeps two writers from overlapping.
    CountWorkerEnd(writer.Wait(timeoutMs), "writer", figures, "writer " + std::to_string(t + 1));
  }
  // The temporary stream closes at the end of the statement, so the file exists before the waits
  // below. The readers loop until they find it.
  std::ofstream(stop).put('\n');
  bool clean = true;
  // The call stands left of && so that each reader is waited for even after another one failed.
  for (Child& reader : readers)
    clean = CountWorkerEnd(reader.Wait(timeoutMs), "reader", figures) && clean;

  const Ledger ledger = ReadLedgers(logs);
  figures.acked = AckedOperations(ledger);
  CountErrors(ledger, figures);
  clean = clean && ledger.failures == 0;
  // Every version some writer began to write, and the template's.
  std::set<std::string> written;
  for (const TemplateRecord& r : records)
    written.insert(r.id);
  for (const std::string& log : logs) {
    for (const LogEntry& e : ReadAckLog(log)) {
      // Taken whatever the outcome: a writer killed before its acknowledgement may still have left
      // this version for a reader to see.
      if (e.op == "rewrite") written.insert(MakeId(e.base, static_cast<int>(e.version)));
    }
  }

  long reads = 0;
  long seekMisses = 0;
  long lostPlace = 0;
  long seen = 0;
  std::map<int, long> lostCodes;
  for (int r = 0; r < kReaders; ++r) {
    const std::string name = "reader " + std::to_string(r + 1);
    const RaceReport report = ReadRaceReport(trial + "/reader" + std::to_string(r) + ".report");
    const Ledger opened = ReadLedgers({trial + "/reader" + std::to_string(r) + ".log"});
    CountErrors(opened, figures);
    clean = clean && opened.failures == 0;
    // A reader that could not open the index still exits with 0, so only the report shows that it
    // never raced.
    if (!report.complete) {
      figures.broken = name + " wrote no whole report";
      clean = false;
      continue;
    }
    auto count = [&](const char* key) {
      auto it = report.counts.find(key);
      return it == report.counts.end() ? 0L : it->second;
    };
    reads += count("reads");
    // Misses and lost places are reported, not failed: a writer may change the key between the
    // reader's go-to and its seek.
    seekMisses += count("seekmisses");
    lostPlace += count("lostplace");
    // A version that both readers met counts twice.
    seen += static_cast<long>(report.seen.size());
    for (const auto& [code, n] : report.lostCodes)
      lostCodes[code] += n;
    figures.garbage += count("torn");
    figures.verifyFailures += count("wrongseeks");
    figures.errors += count("failedgoes");
    for (const std::string& sample : report.samples)
      figures.Note("wrong answer", name + ": " + sample);
    for (const std::string& id : report.seen) {
      // CheckCurrent found these IDs consistent in themselves; only the writers' logs can show
      // that nobody wrote them.
      if (written.count(id) == 0) {
        ++figures.garbage;
        figures.Note("version never written", name + " read " + id);
      }
    }
  }
  // Codes 5 met twice and 7 once give " (5 x2, 7 x1)"; with none the text stays empty.
  std::string codes;
  for (const auto& [code, n] : lostCodes)
    codes += (codes.empty() ? " (" : ", ") + std::to_string(code) + " x" + std::to_string(n);
  if (!codes.empty()) codes += ")";

  TableModel model = TableModel::FromTemplate(records);
  model.ApplyVersions(ledger);
  clean = JudgeTrial({data, trial, {kIdIndexName}, timeoutMs, ""}, model, figures) && clean;
  clean = CheckChangeRecordGone(data, "after the race", figures) && clean;
  figures.Headline(std::to_string(recordCount) + " records; kills 0-" +
                   std::to_string(windowMicros) + " us after the start; " + std::to_string(reads) +
                   " records read, " + std::to_string(seen) + " versions seen, " +
                   std::to_string(seekMisses) + " seeks of a key rewritten meanwhile, " +
                   std::to_string(lostPlace) + " skips that lost their place" + codes);
  // Torn records, wrong seeks and unknown versions are counted in figures without clearing clean,
  // so both are asked.
  run.FinishTrial(trial, clean && !figures.Failed(), figures);
  return figures;
}

}  // namespace tarnwick::stress
