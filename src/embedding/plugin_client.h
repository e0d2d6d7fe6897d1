// The host's side of the engine's plug-in class: learning the class from the library
// (class information, registration, message table), making instances as outer objects with
// their scripting interface, and sending calls through Invoke.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "embedding/plugin_loader.h"
#include "embedding/plugin_message_table.h"
#include "tarnwick/plugin_kit.h"

namespace tarnwick {

// An instance of the plug-in's class as the host makes it: the outer object the plug-in sees,
// its instance data, and the scripting interface the host holds while the object lives.
struct PluginObject {
  TwObject outer;  // first: the plug-in's view of the object
  uint32_t refCount = 0;
  TwGetInterfaceFn getInterface = nullptr;
  TwDestroyInstanceFn destroy = nullptr;
  TwGuid classId = {};
  TwScripting* scripting = nullptr;
  const void* owner = nullptr;  // the host that made the object
};

class PluginClient {
 public:
  // Walks the module's class information for a class with a scripting and a registration
  // interface, asks it to register, and reads its message table. Instances made during
  // registration get their services from `callback`. Null, with the reason in *error, when
  // the module answers a failure code or registers no usable message table; the module is
  // unloaded then.
  static std::unique_ptr<PluginClient> Bind(PluginModule module, TwHostCallback* callback,
                                            std::string* error);
  // Gives up the module (UnloadPluginModule).
  ~PluginClient();
  PluginClient(const PluginClient&) = delete;
  PluginClient& operator=(const PluginClient&) = delete;

  const MessageTable& messageTable() const noexcept { return table_; }
  const PluginModule& module() const noexcept { return module_; }
  const TwGuid& classId() const noexcept { return classId_; }

  // A new instance holding one reference (for the caller) and its scripting interface; null
  // with the reason in *error when the class refuses.
  PluginObject* NewObject(TwHostCallback* callback, const void* owner, std::string* error);

 private:
  explicit PluginClient(PluginModule module) : module_(std::move(module)) {}
  bool Register(TwHostCallback* callback, std::string* error);

  PluginModule module_;
  TwGuid classId_ = {};
  MessageTable table_;
};

// Runs a call through the object's scripting interface: TW_OK or the plug-in's failure code.
TwResult InvokeObject(PluginObject* object, TwCallRecord* call) noexcept;

// Drops the host's reference: releases the scripting interface, then the object itself (its
// destroy operation runs when the last reference goes).
void ReleaseObject(PluginObject* object) noexcept;

// "0x80040005" for diagnostics.
std::string ResultText(TwResult code);

}  // namespace tarnwick
