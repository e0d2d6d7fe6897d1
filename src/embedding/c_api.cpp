// The C embedding interface over EmbeddedHost, each host over the engine plug-in it loads.
// The texts handed out live in the TwHost until the next call on it, which is what the header
// promises; no C++ exception leaves a function.
#include <memory>
#include <new>
#include <string>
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
  std::string result;      // text of the last tw_call
  std::string globalText;  // text of the last tw_get_global

  explicit TwHost(std::unique_ptr<tarnwick::EmbeddedHost> made)
      : hostPointer(std::move(made)), host(*hostPointer) {}
};

namespace {

const char kEmpty[] = "";

// Per thread, so that two threads opening hosts each read their own reason.
thread_local std::string lastError;

}  // namespace

extern "C" {

TwHost* tw_host_open(void) {
  return tw_host_open_plugin(nullptr);
}

TwHost* tw_host_open_plugin(const char* path) {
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
  delete host;  // the host's destructor stops a running engine and never throws
}

const char* tw_call(TwHost* host, int argc, const char* const* args, size_t* length) {
  if (length != nullptr) *length = 0;
  if (host == nullptr) return kEmpty;
  try {
    std::vector<tarnwick::Value>& values = host->arguments;
    const size_t count = argc > 0 && args != nullptr ? static_cast<size_t>(argc) : 0;
    values.resize(count);
    for (size_t i = 0; i < count; ++i)
      values[i].AssignString(args[i] != nullptr ? args[i] : "");
    host->host.CallTarnwick(values).TextInto(&host->result);
  } catch (...) {
    host->result.clear();
  }
  if (length != nullptr) *length = host->result.size();
  return host->result.c_str();
}

const char* tw_get_global(TwHost* host, const char* name) {
  if (host == nullptr || name == nullptr) return kEmpty;
  try {
    host->globalText = host->host.GlobalText(name);
  } catch (...) {
    host->globalText.clear();
  }
  return host->globalText.c_str();
}

void tw_set_global(TwHost* host, const char* name, const char* text) {
  if (host == nullptr || name == nullptr) return;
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
