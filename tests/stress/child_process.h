// Worker processes: this program run again (fork + exec of /proc/self/exe) with a role, so each
// worker is a fresh process with its own engine, and an LD_PRELOAD given to one reaches only it.
//
// Two pipes join a worker to the harness: it reads a "go" byte on fd 3 and writes notices
// ('R' ready, 'S' starting the operation, 'P' a reader's first pass done) on fd 4. Every wait has a
// timeout; a worker that outlives it is killed and reported as hung. A worker dies with the harness
// (PDEATHSIG).
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace tarnwick::stress {

inline constexpr int kGoFd = 3;
inline constexpr int kNoticeFd = 4;

// How a worker ended.
struct ChildEnd {
  enum Kind { kExited, kKilledByHarness, kCrashed, kHung, kNotStarted } kind = kNotStarted;
  int code = 0;  // exit code (kExited) or signal number (kCrashed, kKilledByHarness)
  std::string Describe() const;
};

class Child {
 public:
  Child() = default;
  ~Child();  // a worker still running is killed and reaped
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;

  // Starts the role with `params` (key=value arguments). `env` is added to the worker's
  // environment; its stderr goes to `stderrPath` when not empty.
  static Child Start(const std::string& role, const std::map<std::string, std::string>& params,
                     const std::map<std::string, std::string>& env = {},
                     const std::string& stderrPath = "");

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Waits up to timeoutMs for a notice byte; 0 on timeout or when the worker closed fd 4.
  char WaitNotice(int timeoutMs);
  // Reads notices until `wanted` comes; false when it does not within timeoutMs.
  bool AwaitNotice(char wanted, int timeoutMs);
  void Go();  // one go byte
  // SIGKILL now; the end then reads as kKilledByHarness.
  void Kill();
  // Waits for the end; after timeoutMs the worker is killed and reported hung.
  ChildEnd Wait(int timeoutMs);

 private:
  pid_t pid_ = -1;
  int goWrite_ = -1;
  int noticeRead_ = -1;
  bool killedByUs_ = false;
};

// The role side: the arguments given by Child::Start.
using Params = std::map<std::string, std::string>;
std::string Param(const Params& params, const std::string& key, const std::string& fallback = "");
long ParamLong(const Params& params, const std::string& key, long fallback = 0);
void NotifyHarness(char notice);  // writes to fd 4; nothing when there is none
bool WaitForGo();                 // reads the go byte on fd 3; false when the harness went away

// The program's own path, for the exec of workers (resolved once at start-up).
void RememberSelfPath();
const std::string& SelfPath();

}  // namespace tarnwick::stress
