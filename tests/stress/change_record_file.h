// The harness's own look at a table's change record (STRESS.DBF-shm, laid out as docs/storage.md
// describes), read and written as plain bytes: the sum of its counters (every store a writer
// makes moves one of them by one), and the damaged or stale records the scribble scenario
// leaves behind before any program opens the table.
//
// Also the lock probe: exclusive locks on the byte every locked read of the table and of its
// index takes, held by the harness, so that a reader's calls that still answer go without locks.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tarnwick::stress {

std::string ChangeRecordPath(const std::string& dataDir);

// The sum of every counter of the record (the table's pair, its structure pair, each index
// entry's pair); false when the file is missing or short.
bool SumChangeCounters(const std::string& path, uint64_t* sum);

// The bytes of a record another program laid out, patched: the table entry claimed for
// `tablePath`'s file and index entry 0 for `indexPath`'s (by device and inode), every counter
// settled at `settled`, the table's `begun` ahead by `inProgress`. False when the record does
// not name the files as stat(2) does, or a file cannot be read.
bool PatchedChangeRecord(const std::string& laidOut, const std::string& tablePath,
                         const std::string& indexPath, uint64_t settled, uint64_t inProgress,
                         std::string* bytes);

std::string RandomBytes(std::mt19937_64& random, size_t length);

// Exclusive locks (open-file-description locks) on byte 2^31 of each file: what every read under
// the locks asks for shared. Taken without waiting; held until the object goes.
class HeldReadLocks {
 public:
  explicit HeldReadLocks(const std::vector<std::string>& paths);
  ~HeldReadLocks();
  HeldReadLocks(const HeldReadLocks&) = delete;
  HeldReadLocks& operator=(const HeldReadLocks&) = delete;

  bool held() const { return held_; }
  void Release();

 private:
  std::vector<int> fds_;
  bool held_ = true;
};

}  // namespace tarnwick::stress
