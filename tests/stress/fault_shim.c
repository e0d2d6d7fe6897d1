/* Fault injection by LD_PRELOAD: counts the file calls a process makes on files under one folder
 * and makes the nth of them fail, so that every failure point of a workload can be visited in
 * turn. Loaded into one worker of the stress harness only (tests/stress/fault_scenarios.cpp).
 *
 * Environment:
 *   TWFAULT_PREFIX  the folder (ending in '/'): only calls on paths under it, and on the
 *                   descriptors opened from them, are counted. Unset: nothing is counted.
 *   TWFAULT_AT      the call that fails (1 = the first counted one); 0 or unset: none fails.
 *   TWFAULT_STICKY  "1": every counted call from the nth on fails (a disk that went away).
 *   TWFAULT_LOG     a file that gets "fire <n> <call> <path>" for each failure and
 *                   "calls <n>" when the process exits normally.
 *
 * Counted calls: open/openat (and their 64-bit and fortified names), read, pread, write,
 * pwrite, fsync, fdatasync, ftruncate, unlink/unlinkat, rename/renameat/renameat2, and fcntl
 * lock requests (F_SETLK, F_SETLKW, F_OFD_SETLK, F_OFD_SETLKW, unlocks included). A failed call
 * answers -1 with errno EIO, or ENOLCK for a lock request; a failed open opens nothing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_TRACKED 4096

static char prefix[4096];
static size_t prefixLength;
static long failAt;
static int sticky;
static long calls;
static int logFd = -1;
static unsigned char tracked[MAX_TRACKED];
static char trackedPath[MAX_TRACKED][64]; /* the file name, for the log */

static void* Next(const char* name) {
  return dlsym(RTLD_NEXT, name);
}

__attribute__((constructor)) static void ShimStart(void) {
  const char* p = getenv("TWFAULT_PREFIX");
  if (p != NULL && strlen(p) < sizeof prefix) {
    strcpy(prefix, p);
    prefixLength = strlen(prefix);
  }
  const char* at = getenv("TWFAULT_AT");
  failAt = at != NULL ? strtol(at, NULL, 10) : 0;
  const char* s = getenv("TWFAULT_STICKY");
  sticky = s != NULL && s[0] == '1';
  const char* log = getenv("TWFAULT_LOG");
  if (log != NULL) {
    int (*realOpen)(const char*, int, ...) = (int (*)(const char*, int, ...))Next("open");
    logFd = realOpen(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

static void LogLine(const char* line) {
  if (logFd < 0) return;
  ssize_t (*realWrite)(int, const void*, size_t) =
      (ssize_t(*)(int, const void*, size_t))Next("write");
  realWrite(logFd, line, strlen(line));
}

__attribute__((destructor)) static void ShimEnd(void) {
  char line[64];
  snprintf(line, sizeof line, "calls %ld\n", calls);
  LogLine(line);
}

static int Watched(const char* path) {
  return prefixLength > 0 && path != NULL && strncmp(path, prefix, prefixLength) == 0;
}

static int WatchedFd(int fd) {
  return fd >= 0 && fd < MAX_TRACKED && tracked[fd];
}

/* Counts one call; non-zero when it is to fail. */
static int Fires(const char* call, const char* path) {
  ++calls;
  if (failAt <= 0 || (sticky ? calls < failAt : calls != failAt)) return 0;
  char line[256];
  snprintf(line, sizeof line, "fire %ld %s %s\n", calls, call, path != NULL ? path : "?");
  LogLine(line);
  return 1;
}

static const char* FdName(int fd) {
  return WatchedFd(fd) ? trackedPath[fd] : "?";
}

static void Track(int fd, const char* path) {
  if (fd < 0 || fd >= MAX_TRACKED) return;
  tracked[fd] = 1;
  const char* slash = strrchr(path, '/');
  snprintf(trackedPath[fd], sizeof trackedPath[fd], "%s", slash != NULL ? slash + 1 : path);
}

static int OpenCommon(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
  int watched = Watched(path);
  if (watched && Fires(name, path)) {
    errno = EIO;
    return -1;
  }
  int fd;
  if (dirfd == AT_FDCWD) {
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))Next("open");
    fd = real(path, flags, mode);
  } else {
    int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))Next("openat");
    fd = real(dirfd, path, flags, mode);
  }
  if (fd >= 0 && fd < MAX_TRACKED) {
    tracked[fd] = 0;
    if (watched) Track(fd, path);
  }
  return fd;
}

#define MODE_ARG(flags, mode)              \
  mode_t mode = 0;                         \
  if ((flags) & (O_CREAT | __O_TMPFILE)) { \
    va_list args;                          \
    va_start(args, flags);                 \
    mode = (mode_t)va_arg(args, int);      \
    va_end(args);                          \
  }

int open(const char* path, int flags, ...) {
  MODE_ARG(flags, mode)
  return OpenCommon("open", AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  MODE_ARG(flags, mode)
  return OpenCommon("open", AT_FDCWD, path, flags, mode);
}
int __open_2(const char* path, int flags) {
  return OpenCommon("open", AT_FDCWD, path, flags, 0);
}
int __open64_2(const char* path, int flags) {
  return OpenCommon("open", AT_FDCWD, path, flags, 0);
}
int openat(int dirfd, const char* path, int flags, ...) {
  MODE_ARG(flags, mode)
  return OpenCommon("openat", dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) {
  MODE_ARG(flags, mode)
  return OpenCommon("openat", dirfd, path, flags, mode);
}
int __openat_2(int dirfd, const char* path, int flags) {
  return OpenCommon("openat", dirfd, path, flags, 0);
}
int __openat64_2(int dirfd, const char* path, int flags) {
  return OpenCommon("openat", dirfd, path, flags, 0);
}

int close(int fd) {
  int (*real)(int) = (int (*)(int))Next("close");
  if (fd >= 0 && fd < MAX_TRACKED) tracked[fd] = 0;
  return real(fd);
}

/* A call that fails with EIO when the chosen count falls on it, and otherwise goes to libc. */
#define FAILING_CALL(ret, name, params, args, watched, file) \
  ret name params {                                          \
    if ((watched) && Fires(#name, file)) {                   \
      errno = EIO;                                           \
      return -1;                                             \
    }                                                        \
    static ret(*real) params;                                \
    if (real == NULL) real = (ret(*) params)Next(#name);     \
    return real args;                                        \
  }

#define FD_CALL(ret, name, params, args, fd) \
  FAILING_CALL(ret, name, params, args, WatchedFd(fd), FdName(fd))

FD_CALL(ssize_t, read, (int fd, void* buf, size_t n), (fd, buf, n), fd)
FD_CALL(ssize_t, write, (int fd, const void* buf, size_t n), (fd, buf, n), fd)
FD_CALL(ssize_t, pread, (int fd, void* buf, size_t n, off_t at), (fd, buf, n, at), fd)
FD_CALL(ssize_t, pread64, (int fd, void* buf, size_t n, off_t at), (fd, buf, n, at), fd)
FD_CALL(ssize_t, pwrite, (int fd, const void* buf, size_t n, off_t at), (fd, buf, n, at), fd)
FD_CALL(ssize_t, pwrite64, (int fd, const void* buf, size_t n, off_t at), (fd, buf, n, at), fd)
FD_CALL(int, fsync, (int fd), (fd), fd)
FD_CALL(int, fdatasync, (int fd), (fd), fd)
FD_CALL(int, ftruncate, (int fd, off_t length), (fd, length), fd)
FD_CALL(int, ftruncate64, (int fd, off_t length), (fd, length), fd)

#define PATH_CALL(name, params, args, path) \
  FAILING_CALL(int, name, params, args, Watched(path), path)

PATH_CALL(unlink, (const char* path), (path), path)
PATH_CALL(unlinkat, (int dirfd, const char* path, int flags), (dirfd, path, flags), path)
/* A rename counts when either name is under the folder. */
PATH_CALL(rename, (const char* from, const char* to), (from, to), Watched(to) ? to : from)
PATH_CALL(renameat, (int fromDir, const char* from, int toDir, const char* to),
          (fromDir, from, toDir, to), Watched(to) ? to : from)
PATH_CALL(renameat2, (int fromDir, const char* from, int toDir, const char* to, unsigned flags),
          (fromDir, from, toDir, to, flags), Watched(to) ? to : from)

static int IsLockRequest(int cmd) {
  return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
}

static int FcntlCommon(const char* name, int fd, int cmd, void* arg) {
  if (WatchedFd(fd) && IsLockRequest(cmd)) {
    const struct flock* lock = (const struct flock*)arg;
    char call[64];
    snprintf(call, sizeof call, "%s(%s%s)", name,
             cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW ? "ofd-" : "",
             lock != NULL && lock->l_type == F_UNLCK ? "unlock" : "lock");
    if (Fires(call, FdName(fd))) {
      errno = ENOLCK;
      return -1;
    }
  }
  int (*real)(int, int, ...) = (int (*)(int, int, ...))Next(name);
  return real(fd, cmd, arg);
}

int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  return FcntlCommon("fcntl", fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  return FcntlCommon("fcntl64", fd, cmd, arg);
}
