// Power-loss states built from a record of every change a workload made to the files of one
// folder and every flush it made (fault_shim.c writes the record; its layout is described
// there). A state is what the disk may hold had the power failed at one point of the record:
//
//   - Data. A write is on the disk for sure once a later flush of its file came before the
//     failure; those writes are applied in their order. Of the writes after their file's last
//     flush, each 512-byte aligned piece (a sector, or the part of one a write covers) is kept
//     or lost on its own, and the kept pieces land in any order: an older piece may end up over
//     a newer one of the same sector. A kept piece past the file's end makes the file longer,
//     and what lies between the old end and it, unless written, reads as zero bytes.
//   - Metadata: creations, deletions, renames and size changes (truncations, and the O_TRUNC of
//     an open). A creation is durable once the folder or the new file was flushed after it; a
//     deletion or rename once the folder was; a size change once its file was. The metadata
//     changes not yet durable are kept as a prefix, in their order, as a journaling file
//     system commits them: the disk holds the first p of them for some p, at least up to the
//     last durable one. A piece written before a kept truncation is cut by it.
//
// What the harness then checks of each state (power_loss_scenarios.cpp): the engine opens it
// read-write and repairs it, and nothing acknowledged before the failure may be missing,
// nothing torn may be counted, the indexes verify, the memos read back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ack_log.h"

namespace tarnwick::stress {

inline constexpr int64_t kSectorBytes = 512;

struct RecordEntry {
  char kind = 0;  // O C W T F D U R N (fault_shim.c)
  uint64_t inode = 0;
  int64_t offset = 0;  // W: where the bytes go; T: the new length
  std::string name;    // O C U: the file's name; R: from
  std::string name2;   // R: to
  std::string bytes;   // W: the bytes written; N: the note
};

// The entries of a record file; false (with the reason) when it cannot be read whole.
bool ReadPowerRecord(const std::string& path, std::vector<RecordEntry>* entries,
                     std::string* problem);

// A flat folder's files: name -> content.
using FolderFiles = std::map<std::string, std::string>;
bool ReadFolderFiles(const std::string& dir, FolderFiles* files);
bool WriteFolderFiles(const std::string& dir, const FolderFiles& files);

struct CrashState {
  size_t crashAt = 0;          // entries [0, crashAt) happened
  FolderFiles files;           // what the disk holds
  std::vector<LogEntry> acks;  // the ack log's lines written before the failure
  long pendingWrites = 0;      // writes after their file's last flush
  long tornWrites = 0;         // of them, kept in part
  long lostPieces = 0;         // sector pieces lost
  long pendingMetadata = 0;    // metadata changes not yet durable
  long lostMetadata = 0;       // of them, lost
  std::string Describe() const;
};

// The state of the failure at entry `crashAt` (at most entries.size()), drawn from `seed`:
// `keepShare` is the chance that each unflushed piece is kept (1: a kill at that point, 0: no
// unflushed write reached the disk).
CrashState BuildCrashState(const FolderFiles& before, const std::vector<RecordEntry>& record,
                           size_t crashAt, double keepShare, uint64_t seed);

}  // namespace tarnwick::stress
