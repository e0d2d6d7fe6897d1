/*
 * Gives tests a throwaway working folder, an embedded engine host, and ways to play a second
 * program beside the engine. TempDir moves the whole process into its folder, so relative names in
 * a test land there until its destructor moves back. WriteFileBytes writes a file and then has
 * TellChangeRecords move the counters in the folder's change records through a shared mapping.
 * Outside Windows, OtherProgram is a forked child held at a pipe until it is released, and
 * HoldLockThen keeps a byte locked from a thread.
 */
#include "test_support.h"

#ifdef _WIN32
#include <io.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "commands/collation_globals.h"
#include "host/engine_state.h"
#include "host/host_access.h"
#include "host/read_only_marks.h"
#include "host/script_entry.h"
#include "storage/file_layer.h"

namespace tarnwick::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The six X's are overwritten in place, so afterwards the
  // pattern is the folder's real name.
  std::string pattern = (base != nullptr && *base != 0 ? std::string(base) : std::string("/tmp")) +
                        "/tarnwick_test.XXXXXX";
#ifdef _WIN32
  // No mkdtemp on Windows: a fresh name from _mktemp_s, and the folder made only if it is new.
  if (_mktemp_s(pattern.data(), pattern.size() + 1) != 0 ||
      !std::filesystem::create_directory(pattern)) {
    throw std::runtime_error("cannot create a temporary folder: " + pattern);
  }
#else
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
#endif
  path_ = pattern;
  std::error_code error;
  // If the current folder cannot be read, this stays empty and the destructor skips the move back.
  previous_ = std::filesystem::current_path(error).string();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code error;
  // Leaves the folder before deleting it, since Windows will not remove a process's current
  // folder. Errors go into the code because a destructor must not throw.
  if (!previous_.empty()) std::filesystem::current_path(previous_, error);
  std::filesystem::remove_all(path_, error);
}

std::string TempDir::File(const std::string& name) const {
  return path_ + "/" + name;
}

EngineHost::EngineHost(bool start) {
  if (start) host_.Call({"1"});
}

// The host's destructor stops the engine when it still runs.
EngineHost::~EngineHost() = default;

std::string EngineHost::Call(const std::vector<std::string>& args) {
  return host_.Call(args);
}

std::string EngineHost::Global(const std::string& name) {
  return host_.GlobalText(name);
}

void EngineHost::SetGlobal(const std::string& name, const std::string& text) {
  host_.SetGlobal(name, Value::String(text));
}

void EngineHost::Enter() {
  RegisterHostAccess(HostLayerAccess());
  SetCurrentScriptObject(host_.instance());
  SetCollationSource(HostCollationSource());
  SetFileOpenedObserver(MirrorReadOnlyMark);
  RestoreEngineState();
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  {
    // The inner scope closes the stream, so the new bytes have reached the file before any counter
    // moves.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  TellChangeRecords(path);
}

namespace {

constexpr size_t kChangeRecordSize = 4096;

// A change record's 4,096 bytes mapped shared, as the engine maps them; nullptr when the file is
// too short to be one or cannot be mapped.
uint8_t* MapChangeRecord(const std::string& name) {
#ifdef _WIN32
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size;
  HANDLE mapping = nullptr;
  // Checked first because mapping a shorter file with PAGE_READWRITE would grow it to 4,096 bytes.
  if (GetFileSizeEx(file, &size) && size.QuadPart >= static_cast<LONGLONG>(kChangeRecordSize)) {
    mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, kChangeRecordSize, nullptr);
  }
  // The mapping keeps the file open, and the view in turn keeps the mapping, so both handles can
  // go early.
  CloseHandle(file);
  if (mapping == nullptr) return nullptr;
  void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kChangeRecordSize);
  CloseHandle(mapping);
  return static_cast<uint8_t*>(view);
#else
  const int file = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (file < 0) return nullptr;
  // Touching a mapped page that lies wholly past the file's end would raise SIGBUS.
  if (::lseek(file, 0, SEEK_END) < static_cast<off_t>(kChangeRecordSize)) {
    ::close(file);
    return nullptr;
  }
  void* mapped = ::mmap(nullptr, kChangeRecordSize, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
  ::close(file);
  return mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
#endif
}

void UnmapChangeRecord(uint8_t* base) {
#ifdef _WIN32
  UnmapViewOfFile(base);
#else
  ::munmap(base, kChangeRecordSize);
#endif
}

}  // namespace

void TellChangeRecords(const std::string& path) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // With the error code passed, a folder that cannot be opened gives an empty walk rather than an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(
           folder.empty() ? std::filesystem::path(".") : folder, error)) {
    const std::string name = entry.path().string();
    if (name.size() < 4 || name.compare(name.size() - 4, 4, "-shm") != 0) continue;
    // Too short to be one: nothing to tell.
    uint8_t* base = MapChangeRecord(name);
    if (base == nullptr) continue;
    // Atomic, since other processes may be moving the same counters in their own mappings. Begun
    // counters move before their ended ones, so a settled pair of 5 and 5 passes through 6 and 5
    // to 6 and 6.
    const auto move = [&](size_t at) {
      std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(base + at)).fetch_add(1);
    };
    // The table's entry at 64 (begun, ended, structure begun and ended at 16..47), then 32
    // index entries of 32 bytes from 128 (begun and ended at 16 and 24 of each).
    for (size_t at : {64 + 16, 64 + 32, 64 + 24, 64 + 40})
      move(at);
    // The last entry, k = 31, has its counters at 1136 and 1144, well inside the mapped 4,096
    // bytes.
    for (size_t k = 0; k < 32; ++k) {
      move(128 + 32 * k + 16);
      move(128 + 32 * k + 24);
    }
    UnmapChangeRecord(base);
  }
}

bool ChangeRecordForcedOff() {
  const char* text = std::getenv("TARNWICK_SHM");
  return text != nullptr && (std::string(text) == "off" || std::string(text) == "0");
}

#ifndef _WIN32
OtherProgram::OtherProgram(const std::function<int()>& work) {
  int pipes[2];
  if (::pipe(pipes) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(pipes[1]);
    char go = 0;
    // The child closed its own writing end above, so when the parent closes the other without
    // writing, read answers 0 and the work is skipped.
    if (::read(pipes[0], &go, 1) != 1) _exit(125);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(work());
  }
  ::close(pipes[0]);
  go_ = pipes[1];
}

OtherProgram::~OtherProgram() {
  // Must come before the wait: a child still blocked on the pipe ends only once this end is
  // closed.
  if (go_ >= 0) ::close(go_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

int OtherProgram::RunAndWait() {
  if (pid_ <= 0 || go_ < 0) return -1;
  const char go = 1;
  const bool sent = ::write(go_, &go, 1) == 1;
  ::close(go_);
  // Both members are reset so that the destructor neither closes nor waits again, and a second
  // call answers -1.
  go_ = -1;
  int status = 0;
  const bool waited = ::waitpid(pid_, &status, 0) == pid_;
  pid_ = -1;
  if (!sent || !waited || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::thread HoldLockThen(const std::string& path, int64_t offset, std::function<void()> meanwhile) {
  // Not inherited by programs the test starts: they would hold the lock on with it.
  const int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  // This kind of lock belongs to the open file description, not the process, so it conflicts with
  // locks taken through other descriptors here. F_OFD_SETLK fails at once instead of waiting.
  if (file < 0 || ::fcntl(file, F_OFD_SETLK, &lock) != 0) {
    ADD_FAILURE() << "cannot lock byte " << offset << " of " << path;
    if (file >= 0) ::close(file);
    meanwhile();
    return std::thread();
  }
  return std::thread([file, meanwhile = std::move(meanwhile)] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    meanwhile();
    ::close(file);
  });
}
#endif

}  // namespace tarnwick::testing
