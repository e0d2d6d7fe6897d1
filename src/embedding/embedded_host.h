// The embedded host: an in-memory stand-in for the authoring tool that the engine was written
// for. It keeps reference-counted values (void, integer, float, string, list, object), symbols
// and a table of global variables, and offers them to the engine's plug-in class as the value
// and player services of the plug-in kit. Every script call goes through the class's scripting
// interface (Invoke); the handler names and selectors come from the message table the class
// registers. The engine is either the plug-in library loaded at run time (Load) or, for the
// unit tests and fuzz targets, the copy linked into the program (the default constructor).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_services.h"
#include "embedding/plugin_message_table.h"
#include "host/script_entry.h"
#include "tarnwick/plugin_kit.h"

namespace tarnwick {

class EmbeddedHost;
struct PluginModule;
struct PluginObject;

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
  PluginObject* AsObject() const noexcept;            // object kind only

  // The text form used for "&", length() and every argument of Tarnwick(): strings as they
  // are, integers in decimal, floats with four decimals, lists as [a, "b"], VOID as "",
  // objects as <Object Tarnwick>.
  std::string Text() const;
  // Text() into `out`, reusing its storage.
  void TextInto(std::string* out) const;
  // Makes this the string `text`; in place, reusing its storage, when this is the only
  // reference to a string value, else as a new value.
  void AssignString(std::string_view text);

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
  // A host over the engine linked into this program.
  EmbeddedHost();
  // A host over the engine's plug-in library at `path` (see PluginPath for the usual place).
  // Null, with the reason in *error, when the library cannot be loaded, lacks an entry point,
  // answers a failure code or registers no usable message table.
  static std::unique_ptr<EmbeddedHost> Load(const std::string& path, std::string* error);
  ~EmbeddedHost() override;  // stops a running engine, frees everything, unloads the library
  EmbeddedHost(const EmbeddedHost&) = delete;
  EmbeddedHost& operator=(const EmbeddedHost&) = delete;

  // Globals by name (names are case-insensitive, as in scripts).
  Value Global(std::string_view name) const;
  // The global as the engine reads it: an integer in decimal, a string as it is, a float in
  // the "%G" form, anything else (a global never set included) as "".
  std::string GlobalText(std::string_view name) const;
  void SetGlobal(std::string_view name, Value value);

  // The vocabulary the plug-in class registered: its xtra name, handlers and selectors.
  const MessageTable& messageTable() const noexcept;

  // A global handler of the message table, by selector, on the host's own instance; answers
  // the result value (VOID when the call answered none).
  Value CallHandler(int32_t selector, const std::vector<Value>& args);
  // An instance method by selector; args[0] is the object ("me"). VOID when args[0] is not an
  // object of this host's class.
  Value CallMethod(int32_t selector, const std::vector<Value>& args);

  // Tarnwick(args...): the table's global handler; answers the result value.
  Value CallTarnwick(const std::vector<Value>& args);
  // Convenience for C and tests: argument texts in, result text out.
  std::string Call(const std::vector<std::string>& args);

  // new(xtra "Tarnwick"): a new instance object, after its "new" method ran.
  Value NewInstance();
  // The instance methods "forget", "getv" and "setv" on an object value.
  void Forget(const Value& object);
  Value GetValue(const Value& object);
  void SetValue(const Value& object, const Value& value);

  // The script entry's instance through which Tarnwick() calls reach the engine, for code
  // that calls engine functions directly between calls; only for a host over the linked-in
  // engine (null otherwise, or when the host could not start).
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
  const uint32_t* GlobalsVersion() noexcept override;

 private:
  struct Impl;
  struct NoStart {};
  explicit EmbeddedHost(NoStart);
  // Binds the plug-in class, registers it and makes the host's own instance.
  bool Start(PluginModule module, std::string* error);
  // The outer object of the host's own instance; null when the host could not start.
  TwObject* handlerObject() const noexcept;
  // True for a host over the engine linked into this program.
  bool linkedIn() const noexcept;

  Impl* impl_;
};

}  // namespace tarnwick
