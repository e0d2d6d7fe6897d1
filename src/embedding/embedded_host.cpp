#include "embedding/embedded_host.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "embedding/plugin_client.h"
#include "embedding/plugin_host_services.h"
#include "embedding/plugin_loader.h"
#include "host/engine_state.h"

namespace tarnwick {

// One host value. Records are shared by counted references; the last Release frees the record
// and, for an object, releases the plug-in instance it wraps. The host is single-threaded
// (scripts run one call at a time), so the count is a plain integer.
struct HostValueRecord {
  int32_t kind = kHostVoid;
  int32_t refCount = 1;
  int32_t integer = 0;
  double real = 0.0;
  std::string text;
  std::vector<Value> items;
  PluginObject* object = nullptr;  // object kind: the record holds one reference to it
};

namespace {

// Set when the thread's spare records are gone; a value released later (by a static object
// going away at exit) is then simply deleted. Trivially destructible, so still readable then.
thread_local bool spareRecordsGone = false;

// Every call makes and frees a few records (its arguments, its answer, gDBErrorFlag), so freed
// records are kept for the next ones; a string record keeps its text's storage. Per thread:
// hosts on different threads share no values.
//
// On Windows the list has no destructor: MinGW's runtime hangs the process's exit when a DLL's
// thread-local object with a destructor was made on a thread other than the first. A thread
// that ends there leaves its few spare records behind.
class SpareRecords {
 public:
#ifndef _WIN32
  ~SpareRecords() {
    spareRecordsGone = true;
    while (count_ > 0)
      delete records_[--count_];
  }
#endif
  HostValue Take() noexcept {
    return count_ > 0 ? records_[--count_] : nullptr;
  }
  // Keeps an emptied record; false when it should be deleted instead.
  bool Keep(HostValue record) noexcept {
    if (count_ == kCapacity || record->text.capacity() > kLongestKeptText) return false;
    records_[count_++] = record;
    return true;
  }

 private:
  static constexpr int kCapacity = 32;
  static constexpr size_t kLongestKeptText = 1024;  // longer texts give their storage back
  HostValue records_[kCapacity] = {};
  int count_ = 0;
};

thread_local SpareRecords spareRecords;

HostValue NewRecord(int32_t kind) {
  HostValue record = spareRecordsGone ? nullptr : spareRecords.Take();
  if (record == nullptr) record = new HostValueRecord;
  record->kind = kind;
  record->refCount = 1;
  return record;
}

// Empties a record whose last reference went; a list releases its items here.
void FreeRecord(HostValue record) noexcept {
  record->items.clear();
  record->text.clear();
  record->integer = 0;
  record->real = 0.0;
  record->object = nullptr;
  record->kind = kHostVoid;
  if (spareRecordsGone || !spareRecords.Keep(record)) delete record;
}

void TakeReference(HostValue record) noexcept {
  if (record != nullptr) ++record->refCount;
}

// Object records not yet freed. A script can store an object inside itself (setv(o, o), or
// two objects in each other): such a cycle keeps its counts above zero for ever, so the host
// that made them breaks it when it goes away.
std::unordered_set<HostValue>& LiveObjects() {
  static std::unordered_set<HostValue> live;
  return live;
}

void DropReference(HostValue record) noexcept {
  if (record == nullptr || --record->refCount > 0) return;
  if (record->kind == kHostObject && record->object != nullptr) {
    LiveObjects().erase(record);
    ReleaseObject(record->object);
  }
  FreeRecord(record);
}

HostValue RecordOf(HostValue record) {
  return record;
}

HostValue RecordOf(const Value& value) {
  return value.record();
}

// Runs one call through an object's scripting interface and answers its result value. The
// plug-in sees the arguments in the kit's form; a call of the usual size builds that form on
// the stack.
template <typename Argument>
Value InvokeOn(PluginObject* object, int32_t selector, const Argument* args, size_t count) {
  if (object == nullptr) return Value();
  constexpr size_t kUsualCount = 16;
  TwValue usual[kUsualCount];
  std::vector<TwValue> more;
  TwValue* kitArgs = usual;
  if (count > kUsualCount) {
    more.resize(count);
    kitArgs = more.data();
  }
  for (size_t i = 0; i < count; ++i)
    kitArgs[i] = reinterpret_cast<TwValue>(RecordOf(args[i]));
  TwCallRecord call = {};
  call.selector = selector;
  call.argCount = static_cast<int32_t>(count);
  call.args = count == 0 ? nullptr : kitArgs;
  InvokeObject(object, &call);
  return Value::Adopt(reinterpret_cast<HostValue>(call.result));
}

std::string FloatText(double number) {
  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, "%.4f", number);
  if (length >= 0 && static_cast<size_t>(length) < sizeof buffer) return std::string(buffer);
  // Large magnitudes need more room than a fixed buffer ("%.4f" of 1e300 has 305 characters).
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.4f", number);
  text.resize(static_cast<size_t>(length));
  return text;
}

void AppendText(HostValue record, bool insideList, std::string* out) {
  if (record == nullptr) {
    // A missing value inside a list must still be visible, or "[1, , 2]" would hide it.
    if (insideList) out->append("<Void>");
    return;
  }
  switch (record->kind) {
    case kHostInteger:
      out->append(std::to_string(record->integer));
      break;
    case kHostFloat:
      out->append(FloatText(record->real));
      break;
    case kHostString:
      if (insideList) out->push_back('"');
      out->append(record->text);
      if (insideList) out->push_back('"');
      break;
    case kHostList:
      out->push_back('[');
      for (size_t i = 0; i < record->items.size(); ++i) {
        if (i > 0) out->append(", ");
        AppendText(record->items[i].record(), true, out);
      }
      out->push_back(']');
      break;
    case kHostObject:
      out->append("<Object Tarnwick>");
      break;
    default:
      if (insideList) out->append("<Void>");
      break;
  }
}

char FoldByte(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names are case-insensitive (the ASCII letters, as in scripts). The hash and the comparison
// fold each byte as they go, so that a lookup (which the engine makes on every call) neither
// copies nor allocates the name.
struct FoldedHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const noexcept {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : name) {
      hash ^= static_cast<unsigned char>(FoldByte(c));
      hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
  }
};

struct FoldedEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (FoldByte(a[i]) != FoldByte(b[i])) return false;
    }
    return true;
  }
};

const std::string kEmptyString;
const std::vector<Value> kEmptyList;

}  // namespace

// ---- Value ----

Value::Value(const Value& other) noexcept : record_(other.record_) {
  TakeReference(record_);
}

Value::Value(Value&& other) noexcept : record_(other.record_) {
  other.record_ = nullptr;
}

Value& Value::operator=(const Value& other) noexcept {
  if (this != &other) {
    TakeReference(other.record_);
    DropReference(record_);
    record_ = other.record_;
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    DropReference(record_);
    record_ = other.record_;
    other.record_ = nullptr;
  }
  return *this;
}

Value::~Value() {
  DropReference(record_);
}

Value Value::Integer(int32_t number) {
  HostValue record = NewRecord(kHostInteger);
  record->integer = number;
  return Value(record);
}

Value Value::Float(double number) {
  HostValue record = NewRecord(kHostFloat);
  record->real = number;
  return Value(record);
}

Value Value::String(std::string_view text) {
  HostValue record = NewRecord(kHostString);
  record->text.assign(text);
  return Value(record);
}

Value Value::List(std::vector<Value> items) {
  HostValue record = NewRecord(kHostList);
  record->items = std::move(items);
  return Value(record);
}

Value Value::Adopt(HostValue record) noexcept {
  return Value(record);
}

int32_t Value::kind() const noexcept {
  return record_ == nullptr ? kHostVoid : record_->kind;
}

int32_t Value::AsInteger() const noexcept {
  return kind() == kHostInteger ? record_->integer : 0;
}

double Value::AsFloat() const noexcept {
  return kind() == kHostFloat ? record_->real : 0.0;
}

const std::string& Value::AsString() const noexcept {
  return kind() == kHostString ? record_->text : kEmptyString;
}

const std::vector<Value>& Value::AsList() const noexcept {
  return kind() == kHostList ? record_->items : kEmptyList;
}

PluginObject* Value::AsObject() const noexcept {
  return kind() == kHostObject ? record_->object : nullptr;
}

std::string Value::Text() const {
  std::string text;
  AppendText(record_, false, &text);
  return text;
}

void Value::TextInto(std::string* out) const {
  out->clear();
  AppendText(record_, false, out);
}

void Value::AssignString(std::string_view text) {
  // Nobody else can see a value held only here, so it may change in place.
  if (record_ != nullptr && record_->kind == kHostString && record_->refCount == 1) {
    record_->text.assign(text);
    return;
  }
  *this = String(text);
}

HostValue Value::Release() noexcept {
  HostValue record = record_;
  record_ = nullptr;
  return record;
}

// ---- EmbeddedHost ----

struct EmbeddedHost::Impl {
  explicit Impl(HostServices* host) : faces(host) {}

  // Name as first seen -> symbol; symbols count up from 0 in order of first use.
  std::unordered_map<std::string, HostSymbol, FoldedHash, FoldedEqual> symbols;
  std::vector<Value> globals;            // by symbol; VOID where never set (or beyond the end)
  KitHostInterfaces faces;               // the services as the plug-in sees them
  std::unique_ptr<PluginClient> client;  // the bound class; null when the host did not start
  PluginObject* handler = nullptr;       // the instance that Tarnwick() calls go through
  MessageTable emptyTable;               // the vocabulary of a host that did not start
  // The table's global handler, found on the first Tarnwick() call (the table never changes
  // once the class registered it).
  const MessageHandler* tarnwick = nullptr;
  // Moves on with every change of a global's value (the plug-in's globals version). Every
  // change goes through Store: no value held by a global is ever changed in place, since
  // Value::AssignString changes only a value no one else holds.
  uint32_t globalsVersion = 0;

  // -1 when the name has no symbol yet.
  HostSymbol Find(std::string_view name) const {
    auto it = symbols.find(name);
    return it == symbols.end() ? -1 : it->second;
  }

  // The global's value; VOID when never set.
  const Value& GlobalOf(HostSymbol symbol) const {
    static const Value kVoid;
    if (symbol < 0 || static_cast<size_t>(symbol) >= globals.size()) return kVoid;
    return globals[static_cast<size_t>(symbol)];
  }

  // Replaces the global's value. The old value is released after the table holds the new one,
  // so that an object's instance never sees a half-updated table. May throw (no memory).
  void Store(HostSymbol symbol, Value value) {
    // Only symbols this host gave out name a global; any other number is ignored rather than
    // grow the table to it.
    if (symbol < 0 || static_cast<size_t>(symbol) >= symbols.size()) return;
    const auto slot = static_cast<size_t>(symbol);
    if (slot >= globals.size()) globals.resize(slot + 1);
    ++globalsVersion;
    Value old = std::move(globals[slot]);
    globals[slot] = std::move(value);
  }

  const MessageHandler* Method(std::string_view name) const {
    return client != nullptr ? client->messageTable().FindMethod(name) : nullptr;
  }
};

EmbeddedHost::EmbeddedHost(NoStart) : impl_(new Impl(this)) {}

std::unique_ptr<EmbeddedHost> EmbeddedHost::Load(const std::string& path, std::string* error) {
  PluginModule module;
  if (!LoadPluginModule(path, &module, error)) return nullptr;
  std::unique_ptr<EmbeddedHost> host(new EmbeddedHost(NoStart{}));
  if (!host->Start(std::move(module), error)) return nullptr;
  return host;
}

bool EmbeddedHost::Start(PluginModule module, std::string* error) {
  impl_->client = PluginClient::Bind(std::move(module), impl_->faces.callback(), error);
  if (impl_->client == nullptr) return false;
  impl_->handler = impl_->client->NewObject(impl_->faces.callback(), this, error);
  if (impl_->handler == nullptr) {
    impl_->client.reset();
    return false;
  }
  return true;
}

EmbeddedHost::~EmbeddedHost() {
  // A script that ends without stopping the engine would leave its pools and open files
  // behind; stopping here is harmless when nothing runs (the command then only answers).
  if (impl_->handler != nullptr && !GlobalText(kEnginePointerGlobal).empty()) Call({"2"});
  // Globals may hold objects whose instances call back into this host while going away, so
  // they go first, each one taken out of the table before it is released.
  // Releasing one may set others again, so the table is swept until a sweep finds it empty.
  for (bool found = true; found;) {
    found = false;
    for (size_t i = 0; i < impl_->globals.size(); ++i) {
      if (impl_->globals[i].IsVoid()) continue;
      found = true;
      ++impl_->globalsVersion;
      Value taken = std::move(impl_->globals[i]);
    }
  }
  // What is left of this host's objects is held only by cycles of stored values (or by a
  // Value that outlives the host, which it must not do): "forget" on each drops its stored
  // value and so frees the cycles. Each object is held while its call runs, so that none
  // goes away inside its own Invoke.
  std::vector<HostValue> remaining;
  for (HostValue record : LiveObjects()) {
    if (record->object->owner == this) remaining.push_back(record);
  }
  const MessageHandler* forget = impl_->Method("forget");
  for (HostValue record : remaining) {
    if (LiveObjects().count(record) == 0 || forget == nullptr) continue;  // freed already
    TakeReference(record);
    Value held = Value::Adopt(record);
    InvokeOn(record->object, forget->selector, &record, 1);
  }
  ReleaseObject(impl_->handler);
  impl_->handler = nullptr;
  impl_->client.reset();  // unloads the library
  delete impl_;
}

Value EmbeddedHost::Global(std::string_view name) const {
  return impl_->GlobalOf(impl_->Find(name));
}

std::string EmbeddedHost::GlobalText(std::string_view name) const {
  Value value = Global(name);
  switch (value.kind()) {
    case kHostInteger:
      return std::to_string(value.AsInteger());
    case kHostString:
      return value.AsString();
    case kHostFloat: {
      char buffer[128];
      std::snprintf(buffer, sizeof buffer, "%G", value.AsFloat());
      return buffer;
    }
    default:
      return std::string();
  }
}

void EmbeddedHost::SetGlobal(std::string_view name, Value value) {
  impl_->Store(SymbolOf(std::string(name).c_str()), std::move(value));
}

const MessageTable& EmbeddedHost::messageTable() const noexcept {
  return impl_->client != nullptr ? impl_->client->messageTable() : impl_->emptyTable;
}

TwObject* EmbeddedHost::handlerObject() const noexcept {
  return impl_->handler != nullptr ? &impl_->handler->outer : nullptr;
}

bool EmbeddedHost::linkedIn() const noexcept {
  return impl_->client != nullptr && impl_->client->module().handle == nullptr;
}

Value EmbeddedHost::CallHandler(int32_t selector, const std::vector<Value>& args) {
  return InvokeOn(impl_->handler, selector, args.data(), args.size());
}

Value EmbeddedHost::CallMethod(int32_t selector, const std::vector<Value>& args) {
  // Only objects of this host reach its plug-in: another host's object belongs to an
  // instance whose services are that host's.
  PluginObject* object = args.empty() ? nullptr : args[0].AsObject();
  if (object == nullptr || object->owner != this) return Value();
  return InvokeOn(object, selector, args.data(), args.size());
}

Value EmbeddedHost::CallTarnwick(const std::vector<Value>& args) {
  if (impl_->tarnwick == nullptr) impl_->tarnwick = messageTable().FirstGlobal();
  if (impl_->tarnwick == nullptr) return Value();
  return CallHandler(impl_->tarnwick->selector, args);
}

std::string EmbeddedHost::Call(const std::vector<std::string>& args) {
  std::vector<Value> values;
  values.reserve(args.size());
  for (const std::string& arg : args)
    values.push_back(Value::String(arg));
  return CallTarnwick(values).Text();
}

Value EmbeddedHost::NewInstance() {
  if (impl_->client == nullptr) return Value();
  std::string error;
  PluginObject* object = impl_->client->NewObject(impl_->faces.callback(), this, &error);
  if (object == nullptr) return Value();
  HostValue record = NewRecord(kHostObject);
  record->object = object;
  Value value = Value::Adopt(record);
  LiveObjects().insert(record);
  if (const MessageHandler* made = impl_->Method("new")) {
    // "new" answers nothing a script sees: new(xtra ...) is the object itself.
    CallMethod(made->selector, {value});
  }
  return value;
}

void EmbeddedHost::Forget(const Value& object) {
  if (const MessageHandler* method = impl_->Method("forget"))
    CallMethod(method->selector, {object});
}

Value EmbeddedHost::GetValue(const Value& object) {
  const MessageHandler* method = impl_->Method("getv");
  return method != nullptr ? CallMethod(method->selector, {object}) : Value();
}

void EmbeddedHost::SetValue(const Value& object, const Value& value) {
  if (const MessageHandler* method = impl_->Method("setv")) {
    CallMethod(method->selector, {object, value});
  }
}

// ---- HostServices ----

HostSymbol EmbeddedHost::SymbolOf(const char* name) noexcept {
  try {
    const std::string_view key(name != nullptr ? name : "");
    auto it = impl_->symbols.find(key);
    if (it != impl_->symbols.end()) return it->second;
    const auto symbol = static_cast<HostSymbol>(impl_->symbols.size());
    impl_->symbols.emplace(std::string(key), symbol);
    return symbol;
  } catch (...) {
    return -1;  // no memory: a symbol that names no global
  }
}

int32_t EmbeddedHost::KindOf(HostValue value) noexcept {
  return value == nullptr ? kHostVoid : value->kind;
}

int32_t EmbeddedHost::IntegerOf(HostValue value) noexcept {
  if (value == nullptr) return 0;
  if (value->kind == kHostInteger) return value->integer;
  if (value->kind == kHostFloat) {
    double real = value->real;
    // Truncation toward zero, saturated: a cast of an out-of-range real is undefined.
    if (!(real == real)) return 0;
    if (real >= 2147483647.0) return INT32_MAX;
    if (real <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(real);
  }
  return 0;
}

double EmbeddedHost::RealOf(HostValue value) noexcept {
  if (value == nullptr) return 0.0;
  if (value->kind == kHostFloat) return value->real;
  if (value->kind == kHostInteger) return value->integer;
  return 0.0;
}

int32_t EmbeddedHost::TextLengthOf(HostValue value) noexcept {
  // Strings, by far the common case, are measured without building their text form.
  if (value != nullptr && value->kind == kHostString) {
    const size_t size = value->text.size();
    return size > INT32_MAX - 2 ? INT32_MAX - 2 : static_cast<int32_t>(size);
  }
  try {
    std::string text;
    AppendText(value, false, &text);
    return text.size() > INT32_MAX - 2 ? INT32_MAX - 2 : static_cast<int32_t>(text.size());
  } catch (...) {
    return 0;
  }
}

void EmbeddedHost::TextOf(HostValue value, char* buffer, int32_t length) noexcept {
  if (buffer == nullptr || length < 0) return;
  const auto copy = [buffer, length](const std::string& text) {
    const size_t count =
        text.size() < static_cast<size_t>(length) ? text.size() : static_cast<size_t>(length);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
  };
  // Strings, by far the common case, are copied without building a temporary.
  if (value != nullptr && value->kind == kHostString) return copy(value->text);
  try {
    std::string formed;
    AppendText(value, false, &formed);
    copy(formed);
  } catch (...) {
    buffer[0] = '\0';
  }
}

HostValue EmbeddedHost::NewString(const char* text, int32_t length) noexcept {
  try {
    HostValue record = NewRecord(kHostString);
    // A new record's text is empty (a spare one keeps its storage): appending is all it takes.
    if (text != nullptr && length > 0) record->text.append(text, static_cast<size_t>(length));
    return record;
  } catch (...) {
    return nullptr;  // reads as VOID
  }
}

HostValue EmbeddedHost::NewInteger(int32_t number) noexcept {
  try {
    HostValue record = NewRecord(kHostInteger);
    record->integer = number;
    return record;
  } catch (...) {
    return nullptr;
  }
}

void EmbeddedHost::AddRef(HostValue value) noexcept {
  TakeReference(value);
}

void EmbeddedHost::Release(HostValue value) noexcept {
  DropReference(value);
}

HostValue EmbeddedHost::GlobalValue(HostSymbol symbol) noexcept {
  HostValue record = impl_->GlobalOf(symbol).record();
  if (record == nullptr) {
    try {
      return NewRecord(kHostVoid);
    } catch (...) {
      return nullptr;
    }
  }
  TakeReference(record);
  return record;
}

void EmbeddedHost::SetGlobal(HostSymbol symbol, HostValue value) noexcept {
  if (symbol < 0) return;
  try {
    TakeReference(value);
    impl_->Store(symbol, Value::Adopt(value));
  } catch (...) {
    // No memory for the table entry: the global keeps its old value.
  }
}

int32_t EmbeddedHost::AcquireCallInterface() noexcept {
  return 0;
}

void EmbeddedHost::ReleaseCallInterface() noexcept {}

const uint32_t* EmbeddedHost::GlobalsVersion() noexcept {
  return &impl_->globalsVersion;
}

}  // namespace tarnwick
