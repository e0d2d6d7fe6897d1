#include "host/script_entry.h"

#include <cstring>

#include "commands/command_context.h"
#include "commands/result.h"
#include "host/engine_state.h"
#include "host/host_access.h"
#include "storage/block.h"
#include "util/error_code.h"

namespace tarnwick {

namespace {

ScriptInstance* currentScriptObject = nullptr;

// Makes an instance the current one for a scope; the one before is current again afterwards (a
// host may run a call from inside another host's).
class CurrentInstance {
 public:
  explicit CurrentInstance(ScriptInstance* instance) noexcept : outer_(currentScriptObject) {
    currentScriptObject = instance;
  }
  ~CurrentInstance() { currentScriptObject = outer_; }
  CurrentInstance(const CurrentInstance&) = delete;
  CurrentInstance& operator=(const CurrentInstance&) = delete;

 private:
  ScriptInstance* outer_;
};

// Gives back the blocks of the first `count` arguments (those the call filled in).
void ReleaseArguments(CommandContext* context, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (context->argOwned[i]) FreeBlock(context->args[i]);
  }
  context->argumentAreaUsed = 0;
}

// A zero-filled buffer for argument `i` of `length` characters, its NUL and a spare byte: a
// slice of the context's area while it has room, else a block of its own. Null when no memory.
char* ArgumentBuffer(CommandContext* context, int i, int32_t length) {
  const int64_t size = static_cast<int64_t>(length) + 2;
  if (size <= kArgumentAreaSize - context->argumentAreaUsed) {
    char* slice = context->argumentArea + context->argumentAreaUsed;
    context->argumentAreaUsed += static_cast<int32_t>(size);
    std::memset(slice, 0, static_cast<size_t>(size));
    context->argOwned[i] = false;
    return slice;
  }
  char* block = static_cast<char*>(AllocBytes(static_cast<size_t>(size)));
  context->argOwned[i] = block != nullptr;
  return block;
}

// Turns every argument into a text of its own, runs the command, and hands the result text
// back as a new string value. Arguments beyond the sixteenth are dropped.
void CommandCall(ScriptInstance* instance, CallRecord* call) {
  HostServices* host = instance->services;
  CommandContext context;
  int32_t count = call->argCount < kMaxArguments ? call->argCount : kMaxArguments;
  if (count < 0) count = 0;
  // The globals the call reads and writes are this instance's host's, for the call's length.
  CurrentInstance current(instance);
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = host->TextLengthOf(call->args[i]);
    if (length < 0) length = 0;
    char* buffer = ArgumentBuffer(&context, i, length);
    if (buffer == nullptr) {
      // No memory for an argument: the call answers -900 and runs nothing.
      ReleaseArguments(&context, i);
      char text[kNumberTextSize];
      NumberToText(kNoMemory, text);
      call->result = host->NewString(text, 4);
      return;
    }
    host->TextOf(call->args[i], buffer, length);
    context.args[i] = buffer;
    context.argLength[i] = length;
  }
  context.argCount = static_cast<int16_t>(count);
  DispatchCommand(&context);
  SettleEngineState();
  ReleaseArguments(&context, count);
  call->result = context.result != nullptr ? host->NewString(context.result, context.resultLength)
                                           : host->NewString("", 0);
  ReleaseResult(&context);
}

}  // namespace

ScriptInstance* CurrentScriptObject() noexcept {
  return currentScriptObject;
}

void SetCurrentScriptObject(ScriptInstance* instance) noexcept {
  currentScriptObject = instance;
}

int32_t Invoke(ScriptInstance* instance, CallRecord* call) noexcept {
  // The commands reach this host layer's globals and state record through its access.
  RegisterHostAccess(HostLayerAccess());
  HostServices* host = instance->services;
  int32_t code = host->AcquireCallInterface();
  if (code != 0) return code;
  instance->callInterfaceHeld = true;
  switch (call->selector) {
    case kSelectorNew:
      // A repeated "new" on the same object drops the value it held before.
      if (instance->storedValue != nullptr) host->Release(instance->storedValue);
      instance->storedValue = host->NewInteger(0);
      break;
    case kSelectorForget:
      if (instance->storedValue != nullptr) host->Release(instance->storedValue);
      instance->storedValue = nullptr;
      break;
    case kSelectorGetValue:
      if (instance->storedValue != nullptr) host->AddRef(instance->storedValue);
      call->result = instance->storedValue;
      break;
    case kSelectorSetValue: {
      // Take the new reference before dropping the old one: they may be the same value.
      HostValue value = call->argCount >= 2 ? call->args[1] : nullptr;
      if (value != nullptr) host->AddRef(value);
      if (instance->storedValue != nullptr) host->Release(instance->storedValue);
      instance->storedValue = value;
      break;
    }
    case kSelectorTarnwick:
      CommandCall(instance, call);
      break;
    default:
      break;
  }
  host->ReleaseCallInterface();
  instance->callInterfaceHeld = false;
  return 0;
}

void DestroyInstance(ScriptInstance* instance) noexcept {
  if (instance->storedValue != nullptr && instance->services != nullptr) {
    instance->services->Release(instance->storedValue);
  }
  instance->storedValue = nullptr;
  if (currentScriptObject == instance) currentScriptObject = nullptr;
}

}  // namespace tarnwick
