// The engine's HostServices over the host's value and player services as the plug-in kit
// passes them (C operation tables). The script entry and ReadHostGlobal/WriteHostGlobal use it
// without knowing that a plug-in boundary lies between them and the host.
#pragma once

#include "host/host_services.h"
#include "tarnwick/plugin_kit.h"

namespace tarnwick {

class PluginServices final : public HostServices {
 public:
  // Either may be null when the host refused it; the instance then answers every call with
  // TW_E_NO_INTERFACE and runs nothing.
  PluginServices(TwValueServices* values, TwPlayerServices* player) noexcept;

  HostSymbol SymbolOf(const char* name) noexcept override;
  int32_t KindOf(HostValue value) noexcept override;
  int32_t IntegerOf(HostValue value) noexcept override;
  double RealOf(HostValue value) noexcept override;
  int32_t TextLengthOf(HostValue value) noexcept override;
  void TextOf(HostValue value, char* buffer, int32_t length) noexcept override;
  HostValue NewString(const char* text, int32_t length) noexcept override;
  HostValue NewInteger(int32_t number) noexcept override;
  void AddRef(HostValue value) noexcept override;
  void Release(HostValue value) noexcept override;
  HostValue GlobalValue(HostSymbol symbol) noexcept override;
  void SetGlobal(HostSymbol symbol, HostValue value) noexcept override;
  int32_t AcquireCallInterface() noexcept override;
  void ReleaseCallInterface() noexcept override;
  const uint32_t* GlobalsVersion() noexcept override { return globalsVersion_; }

 private:
  TwValueServices* values_;
  TwPlayerServices* player_;
  const uint32_t* globalsVersion_ = nullptr;  // the host's count, when it offers one
  TwUnknown* callInterface_ = nullptr;        // held from AcquireCallInterface to its release
};

// Host values cross the boundary as opaque pointers; neither side looks behind the other's.
inline TwValue ToKit(HostValue value) noexcept {
  return reinterpret_cast<TwValue>(value);
}
inline HostValue FromKit(TwValue value) noexcept {
  return reinterpret_cast<HostValue>(value);
}

}  // namespace tarnwick
