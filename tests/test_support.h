// Shared helpers for the unit tests: a temporary directory that each test works in, and a host
// with the engine started.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "embedding/embedded_host.h"

namespace tarnwick::testing {

// Creates a fresh directory under $TMPDIR, makes it the current directory, and removes it with
// everything inside when the object goes away (the previous current directory is restored).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
};

// An embedded host whose calls are made current, optionally with the engine started.
class EngineHost {
 public:
  explicit EngineHost(bool start = true);
  ~EngineHost();
  // Tarnwick(args...) with text arguments; answers the result text.
  std::string Call(const std::vector<std::string>& args);
  std::string Global(const std::string& name);
  void SetGlobal(const std::string& name, const std::string& text);
  // Makes this host's instance the current script object (for calling engine functions such
  // as CompareText directly between calls) and restores the engine state from its globals.
  void Enter();
  EmbeddedHost& host() { return host_; }

 private:
  EmbeddedHost host_;
};

// Whole file contents as bytes; empty when the file cannot be read.
std::string ReadFileBytes(const std::string& path);
// Writes the file as another program would: the change records in its folder are told (every
// counter of every file moved, a change begun and ended), so that no program goes on trusting
// what it read before.
void WriteFileBytes(const std::string& path, const std::string& bytes);
void TellChangeRecords(const std::string& path);

// Whether the tests run with the change record forced off (TARNWICK_SHM=off or 0): then no
// program trusts it, and nothing is read without locks or kept across calls.
bool ChangeRecordForcedOff();

#ifndef _WIN32
// Another program, forked when the object is made (before this one opens the files they are to
// share, so that it starts from the engine as it stands): it waits until RunAndWait lets it go,
// then runs `work`, whose answer is its exit status (0: every check passed). A test that ends
// without letting it go ends it too: it then exits unrun.
class OtherProgram {
 public:
  explicit OtherProgram(const std::function<int()>& work);
  ~OtherProgram();
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  bool started() const { return pid_ > 0; }
  // Lets it run and waits for it to end: its exit status, or -1 when it did not exit by itself.
  int RunAndWait();

 private:
  int pid_ = -1;
  int go_ = -1;  // the writing end of the pipe it waits on
};

// Another program that holds a lock and dies, as a test plays it: an exclusive lock on byte
// `offset` of the file at `path`, taken now on a descriptor of its own (so the engine in this
// process waits for it as for another program), and a thread that after 200 ms runs `meanwhile`
// and then lets the lock go by closing the descriptor. Join the thread after the engine call
// that waits. A lock that cannot be taken fails the test, and `meanwhile` runs at once.
std::thread HoldLockThen(const std::string& path, int64_t offset, std::function<void()> meanwhile);
#endif

}  // namespace tarnwick::testing
