// What a worker process tells the harness about each operation: one line per event, written
// with a single write(2) to a file opened with O_APPEND, so that every line a worker finished
// survives its being killed (the page cache keeps it) and lines of one worker never interleave.
//
//   T <op> <base> <version> <value>   about to call the engine
//   K <op> <base> <version> <value>   the engine answered success (acknowledged)
//   F <op> <base> <version> <value>   the engine answered failure; value is the status
//
// An operation acknowledged by the engine but killed before its K line counts as attempted
// only; the harness never holds the engine to more than the K lines say.
//
// A timed single operation (pack, removal, build) gives its T line the time it began as value,
// and follows its K or F line with "K <op>-end <base> <version> <time it answered>", both on
// CLOCK_MONOTONIC in nanoseconds, so that what ran beside it can be told.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tarnwick::stress {

// A file that a process adds lines to, each with a single write(2) on O_APPEND.
class LineFile {
 public:
  explicit LineFile(const std::string& path);  // "" writes nothing
  ~LineFile();
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

  void Add(const std::string& line);  // the line with its '\n'

 private:
  int fd_ = -1;
};

// The lines of a file that end with their '\n', without it: a line cut short by a kill never
// counted. A missing file reads as no lines.
std::vector<std::string> ReadWholeLines(const std::string& path);

class AckLog {
 public:
  explicit AckLog(const std::string& path) : file_(path) {}  // "" writes nothing

  void Write(char kind, const std::string& op, const std::string& base, long version, long value);
  void Attempt(const std::string& op, const std::string& base, long version = 0) {
    Write('T', op, base, version, 0);
  }
  // K when the status means success, F otherwise; answers whether it was a success.
  bool Outcome(const std::string& op, const std::string& base, long version, long status,
               bool success);

 private:
  LineFile file_;
};

struct LogEntry {
  char kind = 0;
  std::string op;
  std::string base;
  long version = 0;
  long value = 0;
};

// The complete lines of a log (a missing file reads as no lines).
std::vector<LogEntry> ReadAckLog(const std::string& path);
// The entries of lines already read (each without its '\n').
std::vector<LogEntry> ParseAckLines(const std::vector<std::string>& lines);

// Per operation and base: the highest version attempted and acknowledged, and the counts.
struct Ledger {
  struct Entry {
    long attempted = -1;  // highest version attempted, -1 never
    long acked = -1;      // highest version acknowledged, -1 never
    int acks = 0;
    int failures = 0;
    long lastValue = 0;  // value of the last K line
  };
  std::map<std::string, std::map<std::string, Entry>> ops;  // op -> base -> entry
  int failures = 0;                                         // F lines of every op
  std::map<long, int> failureCodes;

  void Add(const std::vector<LogEntry>& entries);
  const Entry* Find(const std::string& op, const std::string& base) const;
  int Acks(const std::string& op) const;
};

}  // namespace tarnwick::stress
