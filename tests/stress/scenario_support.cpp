/*
 * Gives the scenarios their folders, starting tables, random numbers and tallies of worker logs. A
 * trial folder comes from NewTrial, is filled by MakeTemplate or CopyFolder, and goes back through
 * FinishTrial, which deletes it or keeps it as evidence. The file helpers report failure through
 * their return value, except RemoveTree, which ignores it. Ledgers read from the logs are reduced
 * to counts and notes in the figures.
 */
#include "scenario_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "record_values.h"

namespace tarnwick::stress {

namespace {

constexpr int kFailedTrialsKept = 3;

// The copy is flushed to disk: a trial starts from files with nothing of theirs left to write
// back, so that its first flush costs what every other one does and kill times mean the same
// in every trial.
bool CopyFile(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  char buffer[1 << 16];
  while (ok) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) break;
    // A read error or a short write fails the copy; neither is retried.
    ok = n > 0 && write(out, buffer, static_cast<size_t>(n)) == n;
  }
  ok = ok && fdatasync(out) == 0;
  if (out >= 0) close(out);
  close(in);
  return ok;
}

}  // namespace

std::string Run::NewTrial(const std::string& name) {
  const std::string trial = root_ + "/" + name + "-" + std::to_string(++serial_);
  // MakeDirectory accepts a folder that already exists, so leftovers under the same name must go
  // first or the trial would not start empty.
  RemoveTree(trial);
  if (!MakeDirectory(trial) || !MakeDirectory(trial + "/data")) return "";
  return trial;
}

void Run::FinishTrial(const std::string& trial, bool clean, Figures& figures) {
  if (options_.keep) return;
  // The count is kept under figures.name, so a scenario has to set its name before it finishes a
  // trial.
  if (!clean && keptByScenario_[figures.name] < kFailedTrialsKept) {
    ++keptByScenario_[figures.name];
    ++kept_;
    figures.Note("trial folders kept", "kept " + trial);
    return;
  }
  RemoveTree(trial);
}

std::mt19937_64 Run::Random(const std::string& scenario) const {
  // Mixing in the name gives a scenario the same sequence for the same seed, whichever scenarios
  // ran before it.
  return std::mt19937_64(options_.seed ^ HashText(scenario));
}

bool MakeDirectory(const std::string& path) {
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

void RemoveTree(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  // A path that does not open as a directory is removed as a file; if nothing is there, the unlink
  // fails without effect.
  if (dir == nullptr) {
    unlink(path.c_str());
    return;
  }
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const std::string child = path + "/" + entry->d_name;
    struct stat info;
    // lstat does not follow links, so a link to a directory is unlinked and the tree it points to
    // stays.
    if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      RemoveTree(child);
    } else {
      unlink(child.c_str());
    }
  }
  closedir(dir);
  // rmdir takes only an empty directory, so the children have to be gone by now.
  rmdir(path.c_str());
}

bool CopyFolder(const std::string& from, const std::string& to) {
  DIR* dir = opendir(from.c_str());
  if (dir == nullptr || !MakeDirectory(to)) {
    if (dir != nullptr) closedir(dir);
    return false;
  }
  bool ok = true;
  while (dirent* entry = readdir(dir)) {
    const std::string source = from + "/" + entry->d_name;
    struct stat info;
    // Also passes over "." and "..", which are directories.
    if (stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // The copy stands before "&& ok" so that the remaining files are still copied after one has
    // failed.
    ok = CopyFile(source, to + "/" + entry->d_name) && ok;
  }
  closedir(dir);
  return ok;
}

bool MakeTemplate(const std::string& dir, const std::vector<TemplateRecord>& records, bool index,
                  const Run& run, Figures& figures, bool memo) {
  if (!MakeDirectory(dir) || !WriteTemplateTable(dir, records, memo)) {
    figures.broken = "cannot write the template table in " + dir;
    return false;
  }
  if (!index) return true;
  // The index is built in a process of its own. Its error output goes beside dir, not into it, so
  // it does not mix with the table's files.
  Child setup = Child::Start("setup-index", {{"dir", dir}}, {}, dir + "/../setup.err");
  const ChildEnd end = setup.Wait(run.timeoutMs());
  if (end.kind != ChildEnd::kExited || end.code != 0) {
    figures.broken = "building the template's index failed (" + end.Describe() + ", see " + dir +
                     "/../setup.err)";
    return false;
  }
  return true;
}

std::vector<TemplateRecord> NumberedRecords(int n, int deleteEvery, const std::string& prefix) {
  std::vector<TemplateRecord> records;
  records.reserve(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    // With deleteEvery 3 and n 7, records 3 and 6 are marked deleted.
    const bool deleted = deleteEvery > 0 && i % deleteEvery == 0;
    records.push_back({deleted ? '*' : ' ', prefix + std::to_string(i)});
  }
  return records;
}

Ledger ReadLedgers(const std::vector<std::string>& logs) {
  Ledger ledger;
  for (const std::string& log : logs)
    ledger.Add(ReadAckLog(log));
  return ledger;
}

long AckedOperations(const Ledger& ledger) {
  // Sums only the operations named here; other entries in a log, such as "open-rounds", do not
  // count.
  long acked = 0;
  for (const char* op :
       {"append", "batch", "rewrite", "memo", "delete", "pack", "remove", "build", "compact"})
    acked += ledger.Acks(op);
  return acked;
}

void CountErrors(const Ledger& ledger, Figures& figures) {
  for (const auto& [op, bases] : ledger.ops) {
    for (const auto& [base, entry] : bases) {
      if (entry.failures == 0) continue;
      // Adds every failure of the entry to the errors but notes the entry once. The base is empty
      // for an operation not tied to a record.
      figures.errors += entry.failures;
      figures.Note(op + " failed", op + (base.empty() ? "" : " " + base) + " answered an error");
    }
  }
  if (!ledger.failureCodes.empty()) {
    std::string codes;
    for (const auto& [code, count] : ledger.failureCodes)
      codes += (codes.empty() ? "" : ", ") + std::to_string(code) + " x" + std::to_string(count);
    figures.info += (figures.info.empty() ? "" : "; ") + std::string("failure codes: ") + codes;
  }
}

void Pause(long micros) {
  // 1,500,000 microseconds become 1 second and 500,000,000 nanoseconds; nanosleep refuses a
  // nanosecond part of a full second or more.
  timespec pause{micros / 1000000, (micros % 1000000) * 1000};
  // An interrupted nanosleep stores the time left in its second argument, so the next turn sleeps
  // only the remainder.
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace tarnwick::stress
