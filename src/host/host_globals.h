// Host global variables by name, as text. Every engine read and write of a host global
// (gDBErrorFlag, gDBGlobalPtr1030, the collation settings, the per-field globals) goes through
// these two functions and the current script object.
#pragma once

#include <cstdint>

#include "commands/host_access.h"

namespace tarnwick {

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
