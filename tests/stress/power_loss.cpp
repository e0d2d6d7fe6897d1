/*
 * Turns a binary record of file changes into one possible content of the folder after a power
 * failure. The record is parsed into entries, and BuildCrashState replays a prefix of them over
 * the folder's earlier files. It first ties each entry to a file object, then finds what later
 * flushes made durable, draws the surviving metadata and write pieces, and finally maps the
 * surviving names to contents. Names and contents stay apart until that last step, so a file's
 * data follows it through renames and deletions.
 */
#include "power_loss.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

namespace tarnwick::stress {

namespace {

// Reads little-endian: the bytes 34 12 (hex) give 0x1234. The cast to uint8_t keeps a byte of 0x80
// or more from being sign-extended over the higher ones. The caller must have checked that `bytes`
// bytes are there.
uint64_t GetInteger(const std::string& data, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= static_cast<uint64_t>(static_cast<uint8_t>(data[at + static_cast<size_t>(i)]))
             << (8 * i);
  return value;
}

// Reads `count` bytes at *at into *out; false when the record ends first.
bool Take(const std::string& data, size_t* at, size_t count, std::string* out) {
  // *at never passes data.size(), so the subtraction cannot wrap, as *at + count might for a huge
  // count.
  if (data.size() - *at < count) return false;
  *out = data.substr(*at, count);
  *at += count;
  return true;
}

// A name is a two-byte length followed by that many bytes. On failure *at may already be past the
// length, so the caller has to give up on the record.
bool TakeName(const std::string& data, size_t* at, std::string* out) {
  if (data.size() - *at < 2) return false;
  const size_t length = GetInteger(data, *at, 2);
  *at += 2;
  return Take(data, at, length, out);
}

// A truncation counts here because it survives or is lost with the metadata, although what it
// changes is a file's content.
bool IsMetadata(char kind) {
  return kind == 'C' || kind == 'U' || kind == 'R' || kind == 'T';
}

void SetLength(std::string& content, int64_t length) {
  content.resize(static_cast<size_t>(std::max<int64_t>(length, 0)), '\0');
}

// Never shortens the content, and fills a gap with zero bytes: "x" written at offset 4 of "ab"
// gives a, b, 0, 0, x.
void Overwrite(std::string& content, int64_t offset, const std::string& bytes) {
  const size_t end = static_cast<size_t>(offset) + bytes.size();
  if (content.size() < end) content.resize(end, '\0');
  std::memcpy(content.data() + offset, bytes.data(), bytes.size());
}

// Part of an unflushed write that lies within one sector. The entry number tells which truncations
// came after it.
struct Piece {
  size_t object = 0;
  size_t entry = 0;  // the write it belongs to
  int64_t offset = 0;
  std::string bytes;
};

}  // namespace

// Entries are appended as they are parsed, so those before a bad one remain in *entries when this
// returns false.
bool ReadPowerRecord(const std::string& path, std::vector<RecordEntry>* entries,
                     std::string* problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *problem = "no record at " + path;
    return false;
  }
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fixed head is 21 bytes: kind at 0, inode at 1, offset at 9, byte count at 17. Two names
  // and then the bytes follow it.
  constexpr size_t kHead = 1 + 8 + 8 + 4;
  for (size_t at = 0; at < data.size();) {
    if (data.size() - at < kHead) {
      *problem = "record cut short at byte " + std::to_string(at);
      return false;
    }
    RecordEntry e;
    e.kind = data[at];
    e.inode = GetInteger(data, at + 1, 8);
    e.offset = static_cast<int64_t>(GetInteger(data, at + 9, 8));
    const size_t count = GetInteger(data, at + 17, 4);
    at += kHead;
    if (!TakeName(data, &at, &e.name) || !TakeName(data, &at, &e.name2) ||
        !Take(data, &at, count, &e.bytes)) {
      *problem = "record cut short in entry " + std::to_string(entries->size());
      return false;
    }
    // strchr also finds the terminating zero of its string, so a zero kind needs a test of its
    // own.
    if (std::strchr("OCWTFDURN", e.kind) == nullptr || e.kind == '\0') {
      *problem = "unknown entry kind in entry " + std::to_string(entries->size());
      return false;
    }
    entries->push_back(std::move(e));
  }
  return true;
}

bool ReadFolderFiles(const std::string& dir, FolderFiles* files) {
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return false;
  bool ok = true;
  while (dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::ifstream in(dir + "/" + name, std::ios::binary);
    ok = ok && static_cast<bool>(in);
    (*files)[name] =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  closedir(folder);
  return ok;
}

// Files already in the folder but absent from `files` are left there, so an exact state needs an
// empty folder. A short write counts as a failure.
bool WriteFolderFiles(const std::string& dir, const FolderFiles& files) {
  for (const auto& [name, content] : files) {
    // Not flushed: the state is judged by the next process, through the page cache.
    const int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok =
        write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    close(fd);
    if (!ok) return false;
  }
  return true;
}

std::string CrashState::Describe() const {
  return "power lost before entry " + std::to_string(crashAt) + "; " +
         std::to_string(pendingWrites) + " unflushed writes (" + std::to_string(tornWrites) +
         " torn, " + std::to_string(lostPieces) + " sector pieces lost), " +
         std::to_string(lostMetadata) + " of " + std::to_string(pendingMetadata) +
         " pending metadata changes lost";
}

// One generator serves the metadata draw, the piece draws and the shuffle, in that order; moving
// or adding a draw changes the state a given seed yields.
CrashState BuildCrashState(const FolderFiles& before, const std::vector<RecordEntry>& record,
                           size_t crashAt, double keepShare, uint64_t seed) {
  CrashState state;
  state.crashAt = std::min(crashAt, record.size());
  const size_t k = state.crashAt;
  std::mt19937_64 random(seed);
  std::bernoulli_distribution keep(std::clamp(keepShare, 0.0, 1.0));

  // The files as the workload saw them: which object (a file, by its inode) each entry is
  // about. Objects start as the files of the folder before the workload.
  std::vector<std::string> initial;
  std::map<std::string, size_t> names;
  for (const auto& [name, content] : before) {
    names[name] = initial.size();
    initial.push_back(content);
  }
  // Copied before the replay below changes `names`, because the disk's names start from the folder
  // as it was.
  const std::map<std::string, size_t> namesBefore = names;
  std::map<uint64_t, size_t> byInode;
  // SIZE_MAX marks an entry without an object, such as a name change, a note or a write to an
  // inode not seen opened.
  std::vector<size_t> objectOf(k, SIZE_MAX);
  auto objectNamed = [&](const std::string& name) {
    auto found = names.find(name);
    if (found != names.end()) return found->second;
    initial.emplace_back();  // a name the folder did not have: an empty file
    return names[name] = initial.size() - 1;
  };
  for (size_t i = 0; i < k; ++i) {
    const RecordEntry& e = record[i];
    switch (e.kind) {
      case 'O':
        if (byInode.count(e.inode) == 0) byInode[e.inode] = objectNamed(e.name);
        objectOf[i] = byInode[e.inode];
        break;
      case 'C':
        initial.emplace_back();
        // A creation gets a new empty object even if the name or inode was used before, so the
        // older object keeps its content in case the creation is lost.
        objectOf[i] = byInode[e.inode] = names[e.name] = initial.size() - 1;
        break;
      case 'W':
      case 'T':
      case 'F':
        if (byInode.count(e.inode) != 0) objectOf[i] = byInode[e.inode];
        break;
      case 'U':
        names.erase(e.name);
        break;
      case 'R':
        if (names.count(e.name) != 0) {
          names[e.name2] = names[e.name];
          names.erase(e.name);
        }
        break;
      default:
        break;
    }
  }

  // What was flushed, and after which entry.
  std::vector<size_t> lastFlush(initial.size(), 0);  // one past the last flush, 0: none
  size_t lastFolderFlush = 0;
  for (size_t i = 0; i < k; ++i) {
    // Stored as one past the entry so that 0 can mean none. A write at entry 4 with a flush at
    // entry 6 compares 7 > 5 and is flushed.
    if (record[i].kind == 'F' && objectOf[i] != SIZE_MAX) lastFlush[objectOf[i]] = i + 1;
    if (record[i].kind == 'D') lastFolderFlush = i + 1;
  }
  auto flushedAfter = [&](size_t i) {
    return objectOf[i] != SIZE_MAX && lastFlush[objectOf[i]] > i + 1;
  };

  // The metadata changes: the durable ones, then a prefix of the others that reaches them all.
  std::vector<size_t> metadata;
  size_t mustKeep = 0;
  for (size_t i = 0; i < k; ++i) {
    const char kind = record[i].kind;
    if (!IsMetadata(kind)) continue;
    metadata.push_back(i);
    const bool durable = kind == 'C'   ? lastFolderFlush > i + 1 || flushedAfter(i)
                         : kind == 'T' ? flushedAfter(i)
                                       : lastFolderFlush > i + 1;
    // A durable change pulls in all metadata changes before it, durable or not.
    if (durable) mustKeep = metadata.size();
  }
  // With five changes of which the third is the last durable, this keeps 3, 4 or 5. The + 1 also
  // keeps the divisor above zero when nothing is pending.
  const size_t kept = mustKeep + static_cast<size_t>(random() % (metadata.size() - mustKeep + 1));
  std::vector<bool> metadataKept(k, false);
  for (size_t m = 0; m < kept; ++m)
    metadataKept[metadata[m]] = true;
  state.pendingMetadata = static_cast<long>(metadata.size() - mustKeep);
  state.lostMetadata = static_cast<long>(metadata.size() - kept);

  // Contents: the flushed changes in order, then the kept truncations, then the kept pieces of
  // the unflushed writes in any order.
  std::vector<std::string> content = initial;
  std::vector<Piece> pieces;
  std::vector<std::vector<std::pair<size_t, int64_t>>> truncations(initial.size());
  for (size_t i = 0; i < k; ++i) {
    const RecordEntry& e = record[i];
    const size_t object = objectOf[i];
    if (object == SIZE_MAX || (e.kind != 'W' && e.kind != 'T')) continue;
    const bool flushed = lastFlush[object] > i + 1;
    if (e.kind == 'T') {
      if (flushed) {
        SetLength(content[object], e.offset);
      } else if (metadataKept[i]) {
        // Held back because pieces landing later in shuffled order must still be cut by it.
        truncations[object].emplace_back(i, e.offset);
      }
      continue;
    }
    if (flushed) {
      Overwrite(content[object], e.offset, e.bytes);
      continue;
    }
    ++state.pendingWrites;
    long keptHere = 0;
    long lostHere = 0;
    // Cuts at sector boundaries of the file, not of the write: 600 bytes at offset 500 become
    // 500-512, 512-1024 and 1024-1100.
    for (int64_t at = e.offset; at < e.offset + static_cast<int64_t>(e.bytes.size());) {
      const int64_t end = std::min<int64_t>((at / kSectorBytes + 1) * kSectorBytes,
                                            e.offset + static_cast<int64_t>(e.bytes.size()));
      if (keep(random)) {
        pieces.push_back(
            {object, i, at,
             e.bytes.substr(static_cast<size_t>(at - e.offset), static_cast<size_t>(end - at))});
        ++keptHere;
      } else {
        ++lostHere;
      }
      at = end;
    }
    // A write lost as a whole is not torn; it shows only in lostPieces.
    if (keptHere > 0 && lostHere > 0) ++state.tornWrites;
    state.lostPieces += lostHere;
  }
  for (size_t object = 0; object < initial.size(); ++object) {
    for (const auto& [entry, length] : truncations[object])
      SetLength(content[object], length);
  }
  std::shuffle(pieces.begin(), pieces.end(), random);
  for (Piece& piece : pieces) {
    int64_t end = piece.offset + static_cast<int64_t>(piece.bytes.size());
    // The shortest later truncation wins: a piece at 512-1024 cut to length 700 keeps 188 bytes,
    // and one cut to 512 or less is dropped. Flushed truncations need no look, since their flush
    // also covered every earlier write to the object.
    for (const auto& [entry, length] : truncations[piece.object]) {
      if (entry > piece.entry) end = std::min(end, length);
    }
    if (end <= piece.offset) continue;
    piece.bytes.resize(static_cast<size_t>(end - piece.offset));
    Overwrite(content[piece.object], piece.offset, piece.bytes);
  }

  // The names the disk holds: those before, with the kept metadata changes applied in order.
  std::map<std::string, size_t> diskNames = namesBefore;
  // Truncations are in this list too but change no name, so they match no branch.
  for (size_t i : metadata) {
    if (!metadataKept[i]) continue;
    const RecordEntry& e = record[i];
    if (e.kind == 'C') {
      diskNames[e.name] = objectOf[i];
    } else if (e.kind == 'U') {
      diskNames.erase(e.name);
    } else if (e.kind == 'R' && diskNames.count(e.name) != 0) {
      diskNames[e.name2] = diskNames[e.name];
      diskNames.erase(e.name);
    }
  }
  // An object that no surviving name refers to is left out, whatever was written to it.
  for (const auto& [name, object] : diskNames)
    state.files[name] = content[object];

  // The ack log as far as it was written: whole lines only.
  std::string notes;
  // Notes are not subject to loss: each one before the failure counts, flushed or not. Text after
  // the last newline is dropped below.
  for (size_t i = 0; i < k; ++i) {
    if (record[i].kind == 'N') notes += record[i].bytes;
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = notes.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(notes.substr(start, end - start));
  state.acks = ParseAckLines(lines);
  return state;
}

}  // namespace tarnwick::stress
