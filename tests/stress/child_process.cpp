/*
 * Starts this program again as a worker with a role, talks to it in single bytes over two pipes,
 * and turns its wait status into a ChildEnd. RememberSelfPath must run before the first Start,
 * which passes that path to execve. A Child then owns the process and the harness ends of both
 * pipes until Wait reaps the worker or the destructor does. NotifyHarness and WaitForGo are the
 * worker's side of the same pipes.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace tarnwick::stress {

namespace {

std::string selfPath;

void SleepMicros(long micros) {
  // The nanosecond part must stay below one billion: 2500000 us becomes 2 s and 500000000 ns.
  timespec pause{micros / 1000000, (micros % 1000000) * 1000};
  // An interrupted nanosleep stores the time left in pause, so the next round sleeps only the
  // rest.
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// In the forked child, before exec: the two pipe ends at fixed numbers without close-on-exec,
// through numbers no pipe can hold, so a pipe end that already is 3 or 4 loses its flag too.
void PlaceControlFds(int goRead, int noticeWrite) {
  // Both ends are copied up before either target is filled; if the notice end were already 3,
  // filling kGoFd first would close it.
  dup2(goRead, 100);
  dup2(noticeWrite, 101);
  dup2(100, kGoFd);
  dup2(101, kNoticeFd);
  close(100);
  close(101);
}

// The strings' texts followed by a null, as execve takes its arguments and environment.
std::vector<char*> NullTerminated(std::vector<std::string>& strings) {
  // The pointers lead into the strings, so the vector passed in must stay alive and unchanged
  // until the exec.
  std::vector<char*> pointers;
  for (std::string& text : strings)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::string ChildEnd::Describe() const {
  switch (kind) {
    case kExited:
      return "exit " + std::to_string(code);
    case kKilledByHarness:
      return "killed by the harness";
    case kCrashed:
      return std::string("signal ") + strsignal(code);
    case kHung:
      return "hung (killed at the timeout)";
    case kNotStarted:
      return "not started";
  }
  return "?";
}

Child::~Child() {
  // The test also guards kill itself, since kill(-1) would signal every process the harness may
  // reach.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (goWrite_ >= 0) close(goWrite_);
  if (noticeRead_ >= 0) close(noticeRead_);
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_),
      goWrite_(other.goWrite_),
      noticeRead_(other.noticeRead_),
      killedByUs_(other.killedByUs_) {
  // Without this reset the moved-from object's destructor would kill the worker and close the
  // pipes just handed over.
  other.pid_ = -1;
  other.goWrite_ = -1;
  other.noticeRead_ = -1;
}

Child Child::Start(const std::string& role, const Params& params,
                   const std::map<std::string, std::string>& env, const std::string& stderrPath) {
  Child child;
  int goPipe[2];
  int noticePipe[2];
  // Close-on-exec keeps workers started later from inheriting these ends; a stray copy of the go
  // write end would hide the harness's exit from WaitForGo.
  if (pipe2(goPipe, O_CLOEXEC) != 0) return child;
  if (pipe2(noticePipe, O_CLOEXEC) != 0) {
    close(goPipe[0]);
    close(goPipe[1]);
    return child;
  }
  // Everything exec needs is made before the fork: the child only calls async-signal-safe
  // functions (setenv is not one, so the environment is built here too).
  std::vector<std::string> argStrings{SelfPath(), "--role", role};
  for (const auto& [key, value] : params)
    argStrings.push_back(key + "=" + value);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    std::string key = eq ? std::string(*e, static_cast<size_t>(eq - *e)) : *e;
    // An inherited variable that env also names is left out, so the worker sees one value for it.
    if (env.count(key) == 0) envStrings.push_back(*e);
  }
  for (const auto& [key, value] : env)
    envStrings.push_back(key + "=" + value);
  std::vector<char*> argv = NullTerminated(argStrings);
  std::vector<char*> envp = NullTerminated(envStrings);

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the harness died before prctl took effect, no death signal would ever come; a changed
    // parent pid reveals that case.
    if (getppid() != parent) _exit(127);
    PlaceControlFds(goPipe[0], noticePipe[1]);
    if (!stderrPath.empty()) {
      int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) {
        dup2(err, 2);
        close(err);
      }
    }
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve failed; _exit skips the exit handlers and stdio buffers copied from
    // the harness.
    _exit(127);
  }
  // The harness must drop its copy of the notice write end, or reading would never reach end of
  // file once the worker is gone.
  close(goPipe[0]);
  close(noticePipe[1]);
  if (pid < 0) {
    close(goPipe[1]);
    close(noticePipe[0]);
    return child;
  }
  child.pid_ = pid;
  child.goWrite_ = goPipe[1];
  child.noticeRead_ = noticePipe[0];
  return child;
}

char Child::WaitNotice(int timeoutMs) {
  if (noticeRead_ < 0) return 0;
  pollfd p{noticeRead_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return 0;
  char notice = 0;
  // poll also reports a closed pipe as ready; the read then gets no byte and the answer is 0, as
  // on a timeout.
  return read(noticeRead_, &notice, 1) == 1 ? notice : 0;
}

bool Child::AwaitNotice(char wanted, int timeoutMs) {
  // One deadline covers all notices: with 1000 ms, an unwanted notice after 300 ms is dropped and
  // leaves about 700 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    const char notice = WaitNotice(static_cast<int>(left));
    if (notice == wanted) return true;
    if (notice == 0) return false;
  }
}

void Child::Go() {
  if (goWrite_ < 0) return;
  const char go = 'G';
  if (write(goWrite_, &go, 1) != 1) {
    // The worker is gone; its end says why.
  }
}

void Child::Kill() {
  if (pid_ <= 0) return;
  // Only marks and signals; the pid stays until Wait reaps it, and a worker that had already
  // exited still reads as kExited.
  killedByUs_ = true;
  kill(pid_, SIGKILL);
}

ChildEnd Child::Wait(int timeoutMs) {
  ChildEnd end;
  if (pid_ <= 0) return end;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  bool hung = false;
  // The pause between checks grows from 100 us to 2000 us, so short runs are noticed quickly and
  // long ones cost little.
  long pause = 100;
  for (;;) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) return end;
    if (std::chrono::steady_clock::now() >= deadline) {
      hung = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    SleepMicros(pause);
    if (pause < 2000) pause += 100;
  }
  // A reaped pid may be reused by the system, so neither Kill nor the destructor may signal it
  // again.
  pid_ = -1;
  if (hung) {
    end.kind = ChildEnd::kHung;
  } else if (WIFEXITED(status)) {
    end.kind = ChildEnd::kExited;
    end.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.code = WTERMSIG(status);
    // A SIGKILL the harness did not send counts as a crash, and so does another signal that struck
    // before the harness's own.
    end.kind = killedByUs_ && end.code == SIGKILL ? ChildEnd::kKilledByHarness : ChildEnd::kCrashed;
  }
  return end;
}

std::string Param(const Params& params, const std::string& key, const std::string& fallback) {
  auto found = params.find(key);
  return found == params.end() ? fallback : found->second;
}

long ParamLong(const Params& params, const std::string& key, long fallback) {
  auto found = params.find(key);
  // The fallback serves only a missing key; text that does not begin with a number reads as 0.
  return found == params.end() ? fallback : std::strtol(found->second.c_str(), nullptr, 10);
}

void NotifyHarness(char notice) {
  ssize_t n;
  do {
    n = write(kNoticeFd, &notice, 1);
  } while (n < 0 && errno == EINTR);
}

bool WaitForGo() {
  char go = 0;
  ssize_t n;
  do {
    n = read(kGoFd, &go, 1);
  } while (n < 0 && errno == EINTR);
  // End of file gives 0 bytes, which happens once the harness's write end is closed.
  return n == 1;
}

void RememberSelfPath() {
  char buffer[4096];
  // readlink adds no terminating null, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  selfPath = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : "/proc/self/exe";
}

const std::string& SelfPath() {
  return selfPath;
}

}  // namespace tarnwick::stress
