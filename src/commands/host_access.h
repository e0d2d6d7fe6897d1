// What the commands need of their host: its globals by name, as text, and the keeping of the
// engine's state record between calls. The host layer (src/host) fills in a HostAccess and
// registers it before it dispatches a call; the commands reach the host only through it, so that
// this layer includes nothing of the layer above.
#pragma once

#include <cstdint>

namespace tarnwick {

// The global that holds the address of the engine's state record, and the one that holds the
// read-only marks of file handles (one character per handle 0..254).
inline constexpr const char kEnginePointerGlobal[] = "gDBGlobalPtr1030";
inline constexpr const char kReadOnlyTableGlobal[] = "gDBROFileTable";
inline constexpr int kReadOnlyTableSize = 255;

// The globals the engine reaches on (nearly) every call. Their host symbols are looked up once
// per script instance and kept in it: a host's symbol for a name never changes, and an
// instance never changes hosts.
enum class EngineGlobal : int32_t {
  kErrorFlag,      // gDBErrorFlag
  kEnginePointer,  // gDBGlobalPtr1030
  kWorldSort,      // gDBWorldSort
  kSortOrder,      // gDBSortOrder
  kWorldCase,      // gDBWorldCase
  kWorldUpper,     // gDBWorldUpper
  kWorldLower,     // gDBWorldLower
};
inline constexpr int kEngineGlobalCount = 7;

// A text read from a host global. Short texts live inside the object; longer ones in a block
// of their own. data() is always NUL-terminated; length() is the length the host gave for the
// text form, or the bytes before its first NUL (see ReadHostGlobalBytes).
class HostText {
 public:
  HostText() noexcept { inline_[0] = 0; }
  ~HostText();
  HostText(const HostText&) = delete;
  HostText& operator=(const HostText&) = delete;

  const char* data() const noexcept { return heap_ != nullptr ? heap_ : inline_; }
  char* data() noexcept { return heap_ != nullptr ? heap_ : inline_; }
  int32_t length() const noexcept { return length_; }
  bool empty() const noexcept { return length_ == 0; }

  // Makes room for a text of `length` bytes plus two spare bytes; false when no memory.
  bool Reserve(int32_t length) noexcept;
  void SetLength(int32_t length) noexcept { length_ = length; }

 private:
  static constexpr int32_t kInlineSize = 128;
  char inline_[kInlineSize];
  char* heap_ = nullptr;
  int32_t length_ = 0;
};

struct HostAccess {
  // The global's value in text form: an integer as decimal text, a string as it is, a float in
  // the "%G" form, anything else (a global never set included) as the empty text.
  void (*readNamed)(const char* name, HostText* text) noexcept;
  void (*read)(EngineGlobal global, HostText* text) noexcept;
  // As read, but a string's every byte counts, NUL bytes inside it included (the world case and
  // sort tables are maps of byte values, 0 among them).
  void (*readBytes)(EngineGlobal global, HostText* text) noexcept;
  // Length of the global's text form, without copying it.
  int32_t (*namedLength)(const char* name) noexcept;
  int32_t (*length)(EngineGlobal global) noexcept;
  // The global holds a string value with the text afterwards.
  void (*writeNamed)(const char* name, const char* text, int32_t length) noexcept;
  void (*write)(EngineGlobal global, const char* text, int32_t length) noexcept;
  // Counts the engine's writes to host globals: what a command keeps from a global is stale once
  // it moved on.
  const uint32_t* writeCount;

  // The engine's state record (host/engine_state.h): restores the working variables from the
  // record gDBGlobalPtr1030 names (false, nothing touched, when it names no live record of this
  // engine); saves them into it; creates a new one (replacing the active one when asked; false
  // when no memory); destroys the active one.
  bool (*restoreState)() noexcept;
  void (*saveState)() noexcept;
  bool (*createStateRecord)(bool replaceActive) noexcept;
  void (*destroyStateRecord)() noexcept;
  // Told of every file a command opens and how it was really opened (gDBROFileTable).
  void (*fileOpened)(int16_t handle, bool readOnly) noexcept;
};

// Makes `access` the host's (process-wide: one host layer serves every host of the process).
void RegisterHostAccess(const HostAccess& access) noexcept;
// The registered host access (every command reaches it several times: read inline).
extern const HostAccess* registeredHostAccess;
inline const HostAccess& Host() noexcept {
  return *registeredHostAccess;
}

// The commands' short forms.
inline void ReadGlobal(const char* name, HostText* text) noexcept {
  Host().readNamed(name, text);
}
inline void ReadGlobal(EngineGlobal global, HostText* text) noexcept {
  Host().read(global, text);
}
void WriteGlobal(const char* name, const char* text) noexcept;
inline void WriteGlobal(const char* name, const char* text, int32_t length) noexcept {
  Host().writeNamed(name, text, length);
}
inline void WriteGlobal(EngineGlobal global, const char* text, int32_t length) noexcept {
  Host().write(global, text, length);
}

}  // namespace tarnwick
