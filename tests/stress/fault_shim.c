/* The stress harness's LD_PRELOAD shim of file calls, loaded into one worker only. It does two
 * things, each turned on by its own variables:
 *   - fault injection: counts the file calls a process makes on files under one folder and
 *     makes the nth of them fail, so that every failure point of a workload can be visited in
 *     turn (tests/stress/fault_scenarios.cpp);
 *   - recording: writes every change the process makes to files under the folder (writes with
 *     their bytes, size changes, creations, deletions, renames) and every flush of a file or of
 *     the folder into a record, from which the harness builds power-loss states
 *     (tests/stress/power_loss.h, which reads the record's layout).
 *
 * Environment:
 *   TWFAULT_PREFIX  the folder (ending in '/'): only calls on paths under it, and on the
 *                   descriptors opened from them, are counted. Unset: nothing is counted.
 *   TWFAULT_AT      the call that fails (1 = the first counted one); 0 or unset: none fails.
 *   TWFAULT_STICKY  "1": every counted call from the nth on fails (a disk that went away).
 *   TWFAULT_LOG     a file that gets "fire <n> <call> <path>" for each failure and
 *                   "calls <n>" when the process exits normally.
 *   TWPOWER_RECORD  the record file (needs TWFAULT_PREFIX); unset: nothing is recorded.
 *   TWPOWER_NOTES   a file whose writes go into the record as notes (the worker's ack log), so
 *                   that the record tells which operations were acknowledged before each change.
 *
 * Counted calls: open/openat (and their 64-bit and fortified names), read, pread, write,
 * pwrite, fsync, fdatasync, ftruncate, unlink/unlinkat, rename/renameat/renameat2, and fcntl
 * lock requests (F_SETLK, F_SETLKW, F_OFD_SETLK, F_OFD_SETLKW, unlocks included). A failed call
 * answers -1 with errno EIO, or ENOLCK for a lock request; a failed open opens nothing.
 *
 * Recorded, when they succeed (a file is named by its path after the folder, and known by its
 * inode number, since a table's file may be open twice and a name may change files):
 *   O  an existing file opened (name, inode)     C  a file created (name, inode)
 *   W  bytes written (inode, offset, the bytes)  T  a size set (inode, length; O_TRUNC too)
 *   F  a file flushed (inode)                     D  the folder flushed (fsync of the folder)
 *   U  a name deleted (name)                      R  a rename (from, to), both under the folder
 *   N  a note: bytes written to TWPOWER_NOTES
 * Each entry: kind (1 byte), inode (8), offset or length (8), byte count (4), then two names
 * each as a 2-byte length and its bytes, then the bytes; integers little-endian. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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

static int recordFd = -1;
static char notesPath[4096];
static unsigned char isFolder[MAX_TRACKED]; /* a watched descriptor of the folder itself */
static unsigned char isNotes[MAX_TRACKED];
static uint64_t inodeOf[MAX_TRACKED];

static void* Next(const char* name) {
  return dlsym(RTLD_NEXT, name);
}

static int RealOpen(const char* path, int flags, mode_t mode) {
  int (*realOpen)(const char*, int, ...) = (int (*)(const char*, int, ...))Next("open");
  return realOpen(path, flags, mode);
}

static void WriteFully(int fd, const void* bytes, size_t count) {
  ssize_t (*realWrite)(int, const void*, size_t) =
      (ssize_t(*)(int, const void*, size_t))Next("write");
  const char* p = (const char*)bytes;
  while (count > 0) {
    ssize_t n = realWrite(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    count -= (size_t)n;
  }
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
  if (log != NULL) logFd = RealOpen(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const char* record = getenv("TWPOWER_RECORD");
  if (record != NULL && prefixLength > 0)
    recordFd = RealOpen(record, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const char* notes = getenv("TWPOWER_NOTES");
  if (notes != NULL && strlen(notes) < sizeof notesPath) strcpy(notesPath, notes);
}

static void LogLine(const char* line) {
  if (logFd >= 0) WriteFully(logFd, line, strlen(line));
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

/* ---- the record ---- */

static size_t PutInteger(unsigned char* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out[i] = (unsigned char)(value >> (8 * i));
  return (size_t)bytes;
}

static size_t PutName(unsigned char* out, const char* name) {
  size_t length = name != NULL ? strlen(name) : 0;
  if (length > 4000) length = 4000;
  size_t n = PutInteger(out, length, 2);
  if (length > 0) memcpy(out + n, name, length);
  return n + length;
}

static void Record(char kind, uint64_t inode, int64_t offset, const char* name1, const char* name2,
                   const void* bytes, size_t count) {
  if (recordFd < 0) return;
  unsigned char head[1 + 8 + 8 + 4 + 2 * (2 + 4000)];
  size_t n = 0;
  head[n++] = (unsigned char)kind;
  n += PutInteger(head + n, inode, 8);
  n += PutInteger(head + n, (uint64_t)offset, 8);
  n += PutInteger(head + n, count, 4);
  n += PutName(head + n, name1);
  n += PutName(head + n, name2);
  WriteFully(recordFd, head, n);
  if (count > 0) WriteFully(recordFd, bytes, count);
}

/* The name of a watched path inside the folder: "" for the folder itself. */
static const char* NameIn(const char* path) {
  return path + prefixLength;
}

static int Recording(int fd) {
  return recordFd >= 0 && WatchedFd(fd) && !isFolder[fd];
}

static void RecordOpen(int fd, const char* path, int flags, int existed) {
  if (recordFd < 0 || fd < 0 || fd >= MAX_TRACKED || !tracked[fd]) return;
  struct stat info;
  if (fstat(fd, &info) != 0) return;
  inodeOf[fd] = (uint64_t)info.st_ino;
  if (S_ISDIR(info.st_mode)) {
    isFolder[fd] = 1;
    return;
  }
  if (!existed) {
    Record('C', inodeOf[fd], 0, NameIn(path), NULL, NULL, 0);
    return;
  }
  Record('O', inodeOf[fd], 0, NameIn(path), NULL, NULL, 0);
  if ((flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY)
    Record('T', inodeOf[fd], 0, NULL, NULL, NULL, 0);
}

static void RecordWrite(int fd, const void* bytes, ssize_t done, int64_t offset) {
  if (done <= 0 || fd < 0 || fd >= MAX_TRACKED) return;
  if (isNotes[fd] && recordFd >= 0) {
    Record('N', 0, 0, NULL, NULL, bytes, (size_t)done);
  } else if (Recording(fd)) {
    Record('W', inodeOf[fd], offset, NULL, NULL, bytes, (size_t)done);
  }
}

static void RecordFlush(int fd) {
  if (recordFd < 0 || !WatchedFd(fd)) return;
  Record(isFolder[fd] ? 'D' : 'F', inodeOf[fd], 0, NULL, NULL, NULL, 0);
}

/* ---- the calls ---- */

static int OpenCommon(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
  int watched = Watched(path);
  if (watched && Fires(name, path)) {
    errno = EIO;
    return -1;
  }
  struct stat before;
  const int existed = !(watched && recordFd >= 0 && (flags & O_CREAT)) ||
                      lstat(path, &before) == 0 || errno != ENOENT;
  int fd;
  if (dirfd == AT_FDCWD) {
    fd = RealOpen(path, flags, mode);
  } else {
    int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))Next("openat");
    fd = real(dirfd, path, flags, mode);
  }
  if (fd >= 0 && fd < MAX_TRACKED) {
    tracked[fd] = 0;
    isFolder[fd] = 0;
    isNotes[fd] = notesPath[0] != '\0' && path != NULL && strcmp(path, notesPath) == 0;
    if (watched) {
      Track(fd, path);
      RecordOpen(fd, path, flags, existed);
    }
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
  if (fd >= 0 && fd < MAX_TRACKED) tracked[fd] = isFolder[fd] = isNotes[fd] = 0;
  return real(fd);
}

/* A call that fails with EIO when the chosen count falls on it, and otherwise goes to libc;
 * `after` runs once libc answered, with its answer in `result`. */
#define FAILING_CALL(ret, name, params, args, watched, file, after) \
  ret name params {                                                 \
    if ((watched) && Fires(#name, file)) {                          \
      errno = EIO;                                                  \
      return -1;                                                    \
    }                                                               \
    static ret(*real) params;                                       \
    if (real == NULL) real = (ret(*) params)Next(#name);            \
    ret result = real args;                                         \
    after;                                                          \
    return result;                                                  \
  }

#define FD_CALL(ret, name, params, args, fd, after) \
  FAILING_CALL(ret, name, params, args, WatchedFd(fd), FdName(fd), after)

FD_CALL(ssize_t, read, (int fd, void* buf, size_t n), (fd, buf, n), fd, )
FD_CALL(ssize_t, pread, (int fd, void* buf, size_t n, off_t at), (fd, buf, n, at), fd, )
FD_CALL(ssize_t, pread64, (int fd, void* buf, size_t n, off_t at), (fd, buf, n, at), fd, )
FD_CALL(ssize_t, pwrite, (int fd, const void* buf, size_t n, off_t at), (fd, buf, n, at), fd,
        RecordWrite(fd, buf, result, at))
FD_CALL(ssize_t, pwrite64, (int fd, const void* buf, size_t n, off_t at), (fd, buf, n, at), fd,
        RecordWrite(fd, buf, result, at))
FD_CALL(int, fsync, (int fd), (fd), fd, if (result == 0) RecordFlush(fd))
FD_CALL(int, fdatasync, (int fd), (fd), fd, if (result == 0) RecordFlush(fd))
FD_CALL(int, ftruncate, (int fd, off_t length), (fd, length), fd,
        if (result == 0 && Recording(fd)) Record('T', inodeOf[fd], length, NULL, NULL, NULL, 0))
FD_CALL(int, ftruncate64, (int fd, off_t length), (fd, length), fd,
        if (result == 0 && Recording(fd)) Record('T', inodeOf[fd], length, NULL, NULL, NULL, 0))

/* write(2) writes at the file's position, which is taken first for the record. */
ssize_t write(int fd, const void* buf, size_t n) {
  if (WatchedFd(fd) && Fires("write", FdName(fd))) {
    errno = EIO;
    return -1;
  }
  static ssize_t (*real)(int, const void*, size_t);
  if (real == NULL) real = (ssize_t(*)(int, const void*, size_t))Next("write");
  const int64_t at = Recording(fd) ? (int64_t)lseek(fd, 0, SEEK_CUR) : 0;
  const ssize_t result = real(fd, buf, n);
  RecordWrite(fd, buf, result, at);
  return result;
}

#define PATH_CALL(name, params, args, path, after) \
  FAILING_CALL(int, name, params, args, Watched(path), path, after)

#define RECORD_UNLINK(path) \
  if (result == 0 && recordFd >= 0 && Watched(path)) Record('U', 0, 0, NameIn(path), NULL, NULL, 0)
/* Every rename the workloads make keeps a file under the folder; one across its edge would need
 * the other file's content, which the record does not have, and is left out. */
#define RECORD_RENAME(from, to)                                     \
  if (result == 0 && recordFd >= 0 && Watched(from) && Watched(to)) \
  Record('R', 0, 0, NameIn(from), NameIn(to), NULL, 0)

PATH_CALL(unlink, (const char* path), (path), path, RECORD_UNLINK(path))
PATH_CALL(unlinkat, (int dirfd, const char* path, int flags), (dirfd, path, flags), path,
          RECORD_UNLINK(path))
/* A rename counts when either name is under the folder. */
PATH_CALL(rename, (const char* from, const char* to), (from, to), Watched(to) ? to : from,
          RECORD_RENAME(from, to))
PATH_CALL(renameat, (int fromDir, const char* from, int toDir, const char* to),
          (fromDir, from, toDir, to), Watched(to) ? to : from, RECORD_RENAME(from, to))
PATH_CALL(renameat2, (int fromDir, const char* from, int toDir, const char* to, unsigned flags),
          (fromDir, from, toDir, to, flags), Watched(to) ? to : from, RECORD_RENAME(from, to))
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
