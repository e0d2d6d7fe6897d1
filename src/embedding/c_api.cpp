// The C embedding interface over EmbeddedHost, each host over the engine plug-in it loads.
// The texts handed out live in the TwHost until the calling thread's next call on it, which is
// what the header promises; no C++ exception leaves a function.
//
// Threads. Every function that touches a host or the engine holds one lock of the process for
// its whole run, so calls from any number of threads, on any number of hosts, run one at a time:
// the engine serves one call at a time, and a host's values and globals are plain data. The lock
// is recursive, so that a call that comes back in on the same thread (from a host callback)
// goes on instead of waiting for itself. The plug-in takes its own lock as well
// (host/plugin_lock.h), for hosts that reach it without this interface.
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "embedding/embedded_host.h"
#include "embedding/plugin_loader.h"
#include "tarnwick/tarnwick.h"
#include "tarnwick/version.h"

struct TwHost {
  std::unique_ptr<tarnwick::EmbeddedHost> hostPointer;
  tarnwick::EmbeddedHost& host;
  // The argument values of the last tw_call, reused by the next (their records and storage).
  std::vector<tarnwick::Value> arguments;
  // The texts handed out, kept per calling thread: a thread's text stays valid until that
  // thread's next call on this host, whatever other threads call meanwhile.
  struct Texts {
    std::string result;      // text of the thread's last tw_call
    std::string globalText;  // text of its last tw_get_global
    std::string errorText;   // text of its last tw_error_text
  };
  std::unordered_map<std::thread::id, Texts> texts;

  explicit TwHost(std::unique_ptr<tarnwick::EmbeddedHost> made)
      : hostPointer(std::move(made)), host(*hostPointer) {}
  // May throw std::bad_alloc for a thread's first call.
  Texts& ThreadTexts() { return texts[std::this_thread::get_id()]; }
};

namespace {

const char kEmpty[] = "";

// Never destroyed, so that a host closed late in the process's exit still finds it.
std::recursive_mutex& EngineLock() {
  alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
  static auto* lock = new (storage) std::recursive_mutex;
  return *lock;
}

// Per thread, so that two threads opening hosts each read their own reason.
thread_local std::string lastError;

}  // namespace

extern "C" {

TwHost* tw_host_open(void) {
  return tw_host_open_plugin(nullptr);
}

TwHost* tw_host_open_plugin(const char* path) {
  std::lock_guard<std::recursive_mutex> hold(EngineLock());
  try {
    lastError.clear();
    std::string error;
    std::unique_ptr<tarnwick::EmbeddedHost> host =
        tarnwick::EmbeddedHost::Load(tarnwick::PluginPath(path != nullptr ? path : ""), &error);
    if (host == nullptr) {
      lastError = error;
      return nullptr;
    }
    return new TwHost(std::move(host));
  } catch (...) {
    lastError = "no memory for a host";
    return nullptr;
  }
}

const char* tw_last_error(void) {
  return lastError.c_str();
}

void tw_host_close(TwHost* host) {
  if (host == nullptr) return;
  std::lock_guard<std::recursive_mutex> hold(EngineLock());
  delete host;  // the host's destructor stops a running engine and never throws
}

const char* tw_call(TwHost* host, int argc, const char* const* args, size_t* length) {
  if (length != nullptr) *length = 0;
  if (host == nullptr) return kEmpty;
  std::lock_guard<std::recursive_mutex> hold(EngineLock());
  TwHost::Texts* texts = nullptr;
  try {
    texts = &host->ThreadTexts();
    std::vector<tarnwick::Value>& values = host->arguments;
    const size_t count = argc > 0 && args != nullptr ? static_cast<size_t>(argc) : 0;
    values.resize(count);
    for (size_t i = 0; i < count; ++i)
      values[i].AssignString(args[i] != nullptr ? args[i] : "");
    host->host.CallTarnwick(values).TextInto(&texts->result);
  } catch (...) {
    if (texts == nullptr) return kEmpty;  // no memory for this thread's texts
    texts->result.clear();
  }
  if (length != nullptr) *length = texts->result.size();
  return texts->result.c_str();
}

const char* tw_error_text(TwHost* host) {
  if (host == nullptr) return kEmpty;
  std::lock_guard<std::recursive_mutex> hold(EngineLock());
  TwHost::Texts* texts = nullptr;
  try {
    texts = &host->ThreadTexts();
    texts->errorText = host->host.Call({"1003"});
  } catch (...) {
    if (texts == nullptr) return kEmpty;
    texts->errorText.clear();
  }
  return texts->errorText.c_str();
}

const char* tw_get_global(TwHost* host, const char* name) {
  if (host == nullptr || name == nullptr) return kEmpty;
  std::lock_guard<std::recursive_mutex> hold(EngineLock());
  TwHost::Texts* texts = nullptr;
  try {
    texts = &host->ThreadTexts();
    texts->globalText = host->host.GlobalText(name);
  } catch (...) {
    if (texts == nullptr) return kEmpty;
    texts->globalText.clear();
  }
  return texts->globalText.c_str();
}

void tw_set_global(TwHost* host, const char* name, const char* text) {
  if (host == nullptr || name == nullptr) return;
  std::lock_guard<std::recursive_mutex> hold(EngineLock());
  try {
    host->host.SetGlobal(name, tarnwick::Value::String(text != nullptr ? text : ""));
  } catch (...) {
    // No memory: the global keeps its old value.
  }
}

const char* tw_version(void) {
  return TARNWICK_VERSION;
}

}  // extern "C"
