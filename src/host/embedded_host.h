// The embedded host: an in-memory stand-in for the authoring tool that the engine was written
// for. It keeps reference-counted values (void, integer, float, string, list, object), symbols
// and a table of global variables, implements HostServices for the engine, and offers the
// script-level operations that the tarnwick program and the C interface need.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_services.h"
#include "host/script_entry.h"

namespace tarnwick {

class EmbeddedHost;

// A counted reference to a host value. Copying takes a reference, destruction releases it.
class Value {
 public:
  Value() noexcept = default;  // VOID
  Value(const Value& other) noexcept;
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other) noexcept;
  Value& operator=(Value&& other) noexcept;
  ~Value();

  static Value Integer(int32_t number);
  static Value Float(double number);
  static Value String(std::string_view text);
  static Value List(std::vector<Value> items);
  // Adopts a record that already carries one reference for us.
  static Value Adopt(HostValue record) noexcept;

  int32_t kind() const noexcept;  // HostValueKind
  bool IsVoid() const noexcept { return kind() == kHostVoid; }
  int32_t AsInteger() const noexcept;                 // integer kind only
  double AsFloat() const noexcept;                    // float kind only
  const std::string& AsString() const noexcept;       // string kind only
  const std::vector<Value>& AsList() const noexcept;  // list kind only
  ScriptInstance* AsObject() const noexcept;          // object kind only

  // The text form used for "&", length() and every argument of Tarnwick(): strings as they
  // are, integers in decimal, floats with four decimals, lists as [a, "b"], VOID as "",
  // objects as <Object Tarnwick>.
  std::string Text() const;

  HostValue record() const noexcept { return record_; }
  // Gives up the reference without releasing it.
  HostValue Release() noexcept;

 private:
  explicit Value(HostValue record) noexcept : record_(record) {}
  HostValue record_ = nullptr;  // nullptr is VOID
};

// Object values wrap a plug-in instance that calls back into the host that made it: they must
// not outlive that host.
class EmbeddedHost final : public HostServices {
 public:
  EmbeddedHost();
  ~EmbeddedHost() override;  // stops a running engine, then frees everything
  EmbeddedHost(const EmbeddedHost&) = delete;
  EmbeddedHost& operator=(const EmbeddedHost&) = delete;

  // Globals by name (names are case-insensitive, as in scripts).
  Value Global(std::string_view name) const;
  // The global as the engine reads it: an integer in decimal, a string as it is, a float in
  // the "%G" form, anything else (a global never set included) as "".
  std::string GlobalText(std::string_view name) const;
  void SetGlobal(std::string_view name, Value value);

  // Tarnwick(args...) through Invoke with selector 4; answers the result value.
  Value CallTarnwick(const std::vector<Value>& args);
  // Convenience for C and tests: argument texts in, result text out.
  std::string Call(const std::vector<std::string>& args);

  // new(xtra "Tarnwick"): a new instance object, after Invoke with selector 0.
  Value NewInstance();
  // The instance methods on an object value: selectors 1 to 3.
  void Forget(const Value& object);
  Value GetValue(const Value& object);
  void SetValue(const Value& object, const Value& value);

  // The instance through which Tarnwick() calls reach the engine (created with the host).
  ScriptInstance* instance() noexcept;

  // HostServices.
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

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace tarnwick
