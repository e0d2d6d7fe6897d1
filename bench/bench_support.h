// What the benchmark programs share: the scratch folder they work in, and calls of the engine's
// functions made directly, between script calls, as one engine call.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "embedding/embedded_host.h"
#include "host/engine_state.h"
#include "host/host_access.h"
#include "host/script_entry.h"
#include "table/table_call.h"

namespace tarnwick {

// A fresh folder (on tmpfs when there is one) that is the current folder from its making on, and
// is removed with everything in it at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* prefix) {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    path_ = std::string(base) + "/" + prefix + ".XXXXXX";
    if (mkdtemp(path_.data()) == nullptr || chdir(path_.c_str()) != 0) std::abort();
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

 private:
  std::string path_;
};

// Enter makes the host's engine state the engine's working state and opens one engine call for
// the engine functions the benchmark calls itself; Leave ends the call and writes the state back
// before the next script call.
class DirectCalls {
 public:
  explicit DirectCalls(EmbeddedHost& host) : host_(host) {}
  void Enter() {
    RegisterHostAccess(HostLayerAccess());
    SetCurrentScriptObject(host_.instance());
    RestoreEngineState();
    scope_.emplace(call_);
  }
  void Leave() {
    scope_.reset();
    SaveEngineState();
  }

 private:
  EmbeddedHost& host_;
  TableCall call_;
  std::optional<CallScope> scope_;
};

}  // namespace tarnwick
