// Host global variables by name, as text. Every engine read and write of a host global
// (gDBErrorFlag, gDBGlobalPtr1030, the collation settings, the per-field globals) goes through
// these two functions and the current script object.
#pragma once

#include <cstdint>

namespace tarnwick {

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

// The global's value in text form: an integer as decimal text, a string as it is, a float in
// the "%G" form, anything else (a global never set included) as the empty text. Without a
// current script object every global reads as empty.
void ReadHostGlobal(const char* name, HostText* text) noexcept;
void ReadHostGlobal(EngineGlobal global, HostText* text) noexcept;
// As ReadHostGlobal, but a string's every byte counts, NUL bytes inside it included: the world
// case and sort tables are maps of byte values, 0 among them.
void ReadHostGlobalBytes(EngineGlobal global, HostText* text) noexcept;

// Length of the global's text form, without copying it (the collation selectors only need to
// know whether they are empty).
int32_t HostGlobalLength(const char* name) noexcept;
int32_t HostGlobalLength(EngineGlobal global) noexcept;

// The global holds a string value with the text afterwards.
void WriteHostGlobal(const char* name, const char* text) noexcept;
void WriteHostGlobal(const char* name, const char* text, int32_t length) noexcept;
void WriteHostGlobal(EngineGlobal global, const char* text, int32_t length) noexcept;

// Counts the engine's own writes to host globals (any name). Whatever the engine keeps from a
// global for the length of one command is stale once this number has moved on. Only the write
// functions below change it; it is read inline because text comparisons check it every time.
extern uint32_t hostGlobalWrites;
inline uint32_t HostGlobalWriteCount() noexcept {
  return hostGlobalWrites;
}

}  // namespace tarnwick
