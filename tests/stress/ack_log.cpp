/*
 * Carries a worker's events to a file and back into totals. AckLog formats one line per event and
 * LineFile hands it straight to the kernel. On the reading side ReadAckLog splits the file into
 * whole lines, ParseAckLines turns them into entries, and Ledger::Add folds those into figures per
 * operation and base.
 */
#include "ack_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tarnwick::stress {

LineFile::LineFile(const std::string& path) {
  if (!path.empty()) fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

LineFile::~LineFile() {
  if (fd_ >= 0) ::close(fd_);
}

void LineFile::Add(const std::string& line) {
  if (fd_ < 0) return;
  ssize_t written;
  do {
    written = ::write(fd_, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
}

std::vector<std::string> ReadWholeLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

void AckLog::Write(char kind, const std::string& op, const std::string& base, long version,
                   long value) {
  char line[256];
  // An empty base is written as "-" because the reader splits on whitespace: without it "T pack  0
  // 0" would read "0" as the base and run out of fields.
  const int length = std::snprintf(line, sizeof line, "%c %s %s %ld %ld\n", kind, op.c_str(),
                                   base.empty() ? "-" : base.c_str(), version, value);
  // snprintf returns the length the full line needs, so 256 or more means the line was cut and
  // lost its '\n'; written anyway, it would run into the next one.
  if (length <= 0 || length >= static_cast<int>(sizeof line)) return;
  file_.Add(std::string(line, static_cast<size_t>(length)));
}

bool AckLog::Outcome(const std::string& op, const std::string& base, long version, long status,
                     bool success) {
  Write(success ? 'K' : 'F', op, base, version, status);
  return success;
}

std::vector<LogEntry> ReadAckLog(const std::string& path) {
  return ParseAckLines(ReadWholeLines(path));
}

std::vector<LogEntry> ParseAckLines(const std::vector<std::string>& lines) {
  std::vector<LogEntry> entries;
  for (const std::string& text : lines) {
    std::istringstream line(text);
    LogEntry entry;
    if (line >> entry.kind >> entry.op >> entry.base >> entry.version >> entry.value) {
      if (entry.base == "-") entry.base.clear();
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

void Ledger::Add(const std::vector<LogEntry>& entries) {
  for (const LogEntry& e : entries) {
    Entry& entry = ops[e.op][e.base];
    if (e.kind == 'T') {
      if (e.version > entry.attempted) entry.attempted = e.version;
    } else if (e.kind == 'K') {
      // A K line raises attempted too, so acked never passes attempted even when no T line was
      // read. K versions 1, 3, 2 in that order leave acked at 3, acks at 3 and lastValue from the
      // line with version 2.
      if (e.version > entry.attempted) entry.attempted = e.version;
      if (e.version > entry.acked) entry.acked = e.version;
      ++entry.acks;
      entry.lastValue = e.value;
    } else if (e.kind == 'F') {
      ++entry.failures;
      ++failures;
      ++failureCodes[e.value];
    }
  }
}

const Ledger::Entry* Ledger::Find(const std::string& op, const std::string& base) const {
  auto o = ops.find(op);
  if (o == ops.end()) return nullptr;
  auto b = o->second.find(base);
  // The pointer leads into the map: later Add calls leave it valid, but it must not outlive the
  // ledger.
  return b == o->second.end() ? nullptr : &b->second;
}

int Ledger::Acks(const std::string& op) const {
  auto o = ops.find(op);
  if (o == ops.end()) return 0;
  int acks = 0;
  for (const auto& [base, entry] : o->second)
    acks += entry.acks;
  return acks;
}

}  // namespace tarnwick::stress
