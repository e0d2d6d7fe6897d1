/*
 * Forwards the engine's value and global requests to the host through the operation tables of two
 * services, casting value handles to kit pointers and back. AcquireCallInterface is the gate:
 * Invoke calls it first and stops on a failure code, which a missing service also gives. The
 * forwarding methods therefore use their service pointer without a null check, and calling one
 * before the gate has passed can dereference null.
 */
#include "host/plugin_services.h"

namespace tarnwick {

PluginServices::PluginServices(TwValueServices* values, TwPlayerServices* player) noexcept
    : values_(values), player_(player) {
  if (player_ == nullptr) return;
  void* found = nullptr;
  // The version interface is optional: without it globalsVersion_ stays null and GlobalsVersion()
  // reports that there is no count.
  if (player_->ops->QueryInterface(player_, &TW_IID_GLOBALS_VERSION, &found) != TW_OK ||
      found == nullptr) {
    return;
  }
  // The count outlives the interface object: it lasts as long as the player services, which
  // this instance holds until it goes away.
  auto* version = static_cast<TwGlobalsVersion*>(found);
  // Counter comes before Release, since the interface may not be used once its reference is given
  // back.
  globalsVersion_ = version->ops->Counter(version);
  version->ops->Release(version);
}

HostSymbol PluginServices::SymbolOf(const char* name) noexcept {
  return values_->ops->SymbolOf(values_, name);
}

int32_t PluginServices::KindOf(HostValue value) noexcept {
  return values_->ops->KindOf(values_, ToKit(value));
}

int32_t PluginServices::IntegerOf(HostValue value) noexcept {
  return values_->ops->IntegerOf(values_, ToKit(value));
}

double PluginServices::RealOf(HostValue value) noexcept {
  return values_->ops->RealOf(values_, ToKit(value));
}

int32_t PluginServices::TextLengthOf(HostValue value) noexcept {
  return values_->ops->TextLengthOf(values_, ToKit(value));
}

// `length` counts characters without a terminator. CommandCall passes a zero-filled buffer two
// bytes longer, so 5 characters get 7 bytes.
void PluginServices::TextOf(HostValue value, char* buffer, int32_t length) noexcept {
  values_->ops->TextOf(values_, ToKit(value), buffer, length);
}

HostValue PluginServices::NewString(const char* text, int32_t length) noexcept {
  return FromKit(values_->ops->NewString(values_, text, length));
}

HostValue PluginServices::NewInteger(int32_t number) noexcept {
  return FromKit(values_->ops->NewInteger(values_, number));
}

void PluginServices::AddRef(HostValue value) noexcept {
  values_->ops->AddValueRef(values_, ToKit(value));
}

void PluginServices::Release(HostValue value) noexcept {
  values_->ops->ReleaseValue(values_, ToKit(value));
}

HostValue PluginServices::GlobalValue(HostSymbol symbol) noexcept {
  return FromKit(player_->ops->GlobalValue(player_, symbol));
}

void PluginServices::SetGlobal(HostSymbol symbol, HostValue value) noexcept {
  player_->ops->SetGlobal(player_, symbol, ToKit(value));
}

int32_t PluginServices::AcquireCallInterface() noexcept {
  // Without both services no call can run at all; refusing here keeps Invoke from reaching
  // for an interface the host never gave.
  if (values_ == nullptr || player_ == nullptr) return TW_E_NO_INTERFACE;
  TwUnknown* callInterface = nullptr;
  TwResult code = player_->ops->AcquireCallInterface(player_, &callInterface);
  // On failure callInterface_ is left untouched, and Invoke returns the code without calling
  // ReleaseCallInterface.
  if (code != TW_OK) return code;
  callInterface_ = callInterface;
  return TW_OK;
}

void PluginServices::ReleaseCallInterface() noexcept {
  if (callInterface_ != nullptr) callInterface_->ops->Release(callInterface_);
  // Clearing the pointer makes a second call do nothing instead of releasing the same reference
  // twice.
  callInterface_ = nullptr;
}

}  // namespace tarnwick
