// Counts the file system calls of the whole process, and among them the flushes. The engine
// runs inside its plug-in library, whose own counters are not reachable through the C interface;
// so the program defines the C library's file functions itself (the executable exports them,
// see bench/CMakeLists.txt), and every library in the process (the plug-in loaded later and
// SQLite included) binds to these, which count and pass the call on to the C library's
// definition (dlsym RTLD_NEXT). `strace -f -c` sees the same calls, some under the names of the
// system calls the C library makes for them (open is openat there; stat, fstat, lstat and
// fstatat are newfstatat), and besides them the ones the C library makes inside its own
// functions (opendir and readdir, localtime reading /etc/localtime, malloc), which are not
// counted here.
//
// Deliberately without <unistd.h>, <fcntl.h> and <sys/stat.h>: their declarations (and the
// fortified inline wrappers of some) would clash with these definitions, so the prototypes are
// written out with plain types for x86-64 Linux, where off_t and ssize_t are long.
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "workload_runner.h"

static_assert(sizeof(long) == 8, "the prototypes below assume a 64-bit off_t and ssize_t");

struct stat;
struct stat64;

namespace {

std::atomic<int64_t> systemCalls{0};
std::atomic<int64_t> flushCalls{0};

// open and openat read a mode only when they create: O_CREAT, or O_TMPFILE (which includes
// O_DIRECTORY), with their values on x86-64 Linux.
constexpr int kCreate = 0100;
constexpr int kTemporaryFile = 020200000;

// The mode that follows `flags` in an open call's arguments, or 0 when the call takes none.
unsigned ModeAfter(int flags, va_list rest) {
  const bool creates = (flags & kCreate) != 0 || (flags & kTemporaryFile) == kTemporaryFile;
  return creates ? va_arg(rest, unsigned) : 0;
}

template <class Function>
Function NextDefinition(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Counts one call and makes it through the C library's definition `real`; without one, fails
// the way a missing system call does.
template <class Function, class... Args>
auto PassOn(Function real, Args... args) {
  using Result = decltype(real(args...));
  systemCalls.fetch_add(1, std::memory_order_relaxed);
  if (real == nullptr) {
    errno = ENOSYS;
    if constexpr (std::is_pointer_v<Result>)
      return reinterpret_cast<Result>(intptr_t{-1});  // MAP_FAILED
    else
      return Result{-1};
  }
  return real(args...);
}

template <class Function, class... Args>
auto PassOnFlush(Function real, Args... args) {
  flushCalls.fetch_add(1, std::memory_order_relaxed);
  return PassOn(real, args...);
}

}  // namespace

// Each definition finds the C library's own on its first call: NEXT(name) declares `real`, the
// C library's `name`, typed as the definition here.
#define NEXT(name) static const auto real = NextDefinition<decltype(&name)>(#name)

extern "C" {

long read(int fd, void* buffer, size_t count) {
  NEXT(read);
  return PassOn(real, fd, buffer, count);
}

long write(int fd, const void* buffer, size_t count) {
  NEXT(write);
  return PassOn(real, fd, buffer, count);
}

long pread(int fd, void* buffer, size_t count, long offset) {
  NEXT(pread);
  return PassOn(real, fd, buffer, count, offset);
}

long pread64(int fd, void* buffer, size_t count, long offset) {
  NEXT(pread64);
  return PassOn(real, fd, buffer, count, offset);
}

long pwrite(int fd, const void* buffer, size_t count, long offset) {
  NEXT(pwrite);
  return PassOn(real, fd, buffer, count, offset);
}

long pwrite64(int fd, const void* buffer, size_t count, long offset) {
  NEXT(pwrite64);
  return PassOn(real, fd, buffer, count, offset);
}

long lseek(int fd, long offset, int whence) {
  NEXT(lseek);
  return PassOn(real, fd, offset, whence);
}

long lseek64(int fd, long offset, int whence) {
  NEXT(lseek64);
  return PassOn(real, fd, offset, whence);
}

int open(const char* path, int flags, ...) {
  NEXT(open);
  va_list rest;
  va_start(rest, flags);
  const unsigned mode = ModeAfter(flags, rest);
  va_end(rest);
  return PassOn(real, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  NEXT(open64);
  va_list rest;
  va_start(rest, flags);
  const unsigned mode = ModeAfter(flags, rest);
  va_end(rest);
  return PassOn(real, path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  NEXT(openat);
  va_list rest;
  va_start(rest, flags);
  const unsigned mode = ModeAfter(flags, rest);
  va_end(rest);
  return PassOn(real, directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  NEXT(openat64);
  va_list rest;
  va_start(rest, flags);
  const unsigned mode = ModeAfter(flags, rest);
  va_end(rest);
  return PassOn(real, directory, path, flags, mode);
}

int close(int fd) {
  NEXT(close);
  return PassOn(real, fd);
}

// The third argument, when there is one, is an int or a pointer; passed on as a pointer-sized
// value it reaches the C library intact either way.
int fcntl(int fd, int command, ...) {
  NEXT(fcntl);
  va_list rest;
  va_start(rest, command);
  const unsigned long argument = va_arg(rest, unsigned long);
  va_end(rest);
  return PassOn(real, fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
  NEXT(fcntl64);
  va_list rest;
  va_start(rest, command);
  const unsigned long argument = va_arg(rest, unsigned long);
  va_end(rest);
  return PassOn(real, fd, command, argument);
}

int stat(const char* path, struct stat* status) {
  NEXT(stat);
  return PassOn(real, path, status);
}

int stat64(const char* path, struct stat64* status) {
  NEXT(stat64);
  return PassOn(real, path, status);
}

int lstat(const char* path, struct stat* status) {
  NEXT(lstat);
  return PassOn(real, path, status);
}

int lstat64(const char* path, struct stat64* status) {
  NEXT(lstat64);
  return PassOn(real, path, status);
}

int fstat(int fd, struct stat* status) {
  NEXT(fstat);
  return PassOn(real, fd, status);
}

int fstat64(int fd, struct stat64* status) {
  NEXT(fstat64);
  return PassOn(real, fd, status);
}

int fstatat(int directory, const char* path, struct stat* status, int flags) {
  NEXT(fstatat);
  return PassOn(real, directory, path, status, flags);
}

int fstatat64(int directory, const char* path, struct stat64* status, int flags) {
  NEXT(fstatat64);
  return PassOn(real, directory, path, status, flags);
}

int ftruncate(int fd, long length) {
  NEXT(ftruncate);
  return PassOn(real, fd, length);
}

int ftruncate64(int fd, long length) {
  NEXT(ftruncate64);
  return PassOn(real, fd, length);
}

int fsync(int fd) {
  NEXT(fsync);
  return PassOnFlush(real, fd);
}

int fdatasync(int fd) {
  NEXT(fdatasync);
  return PassOnFlush(real, fd);
}

int fchmod(int fd, unsigned mode) {
  NEXT(fchmod);
  return PassOn(real, fd, mode);
}

int fchown(int fd, unsigned owner, unsigned group) {
  NEXT(fchown);
  return PassOn(real, fd, owner, group);
}

int unlink(const char* path) {
  NEXT(unlink);
  return PassOn(real, path);
}

int rename(const char* from, const char* to) {
  NEXT(rename);
  return PassOn(real, from, to);
}

int access(const char* path, int mode) {
  NEXT(access);
  return PassOn(real, path, mode);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, long offset) {
  NEXT(mmap);
  return PassOn(real, address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, long offset) {
  NEXT(mmap64);
  return PassOn(real, address, length, protection, flags, fd, offset);
}

int munmap(void* address, size_t length) {
  NEXT(munmap);
  return PassOn(real, address, length);
}

}  // extern "C"

namespace tarnwick {

int64_t FlushCalls() {
  return flushCalls.load(std::memory_order_relaxed);
}

int64_t SystemCalls() {
  return systemCalls.load(std::memory_order_relaxed);
}

}  // namespace tarnwick
