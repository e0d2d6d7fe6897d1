// Counts the flush calls of the whole process. The engine runs inside its plug-in library,
// whose own flush counter is not reachable through the C interface; so the program defines
// fsync and fdatasync itself (the executable exports them, see bench/CMakeLists.txt), and every
// library in the process — the plug-in loaded later included — binds to these, which count and
// pass the call on to the C library's. `strace -f -c -e trace=fsync,fdatasync` sees the same
// calls.
#include <dlfcn.h>
#include <errno.h>

#include <atomic>
#include <cstdint>

#include "workload_runner.h"

namespace {

std::atomic<int64_t> flushCalls{0};

using FlushFunction = int (*)(int);

FlushFunction NextDefinition(const char* name) {
  return reinterpret_cast<FlushFunction>(dlsym(RTLD_NEXT, name));
}

int PassOn(FlushFunction real, int fd) {
  flushCalls.fetch_add(1, std::memory_order_relaxed);
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd);
}

}  // namespace

extern "C" int fsync(int fd) {
  static const FlushFunction real = NextDefinition("fsync");
  return PassOn(real, fd);
}

extern "C" int fdatasync(int fd) {
  static const FlushFunction real = NextDefinition("fdatasync");
  return PassOn(real, fd);
}

namespace tarnwick {

int64_t FlushCalls() {
  return flushCalls.load(std::memory_order_relaxed);
}

}  // namespace tarnwick
