/*
 * Keeps the marks as one text in a host global: a change reads the whole table, replaces one
 * character and writes all 255 back, so nothing is cached here and scripts see the same marks.
 */
#include "host/read_only_marks.h"

#include <cstring>

#include "host/host_globals.h"

namespace tarnwick {

void MarkFileReadOnly(int16_t handle, char mark) noexcept {
  if (handle < 0 || handle >= kReadOnlyTableSize) return;
  HostText text;
  ReadHostGlobal(kReadOnlyTableGlobal, &text);
  char table[kReadOnlyTableSize + 1];
  // A table that a script shortened (or emptied) is filled up with "0" marks first.
  int32_t kept = text.length() < kReadOnlyTableSize ? text.length() : kReadOnlyTableSize;
  // With the text "101" and handle 5, 3 characters are kept, 252 zeros follow and place 5 then
  // takes the mark; text past 255 characters is cut off.
  std::memcpy(table, text.data(), static_cast<size_t>(kept));
  std::memset(table + kept, '0', static_cast<size_t>(kReadOnlyTableSize - kept));
  table[kReadOnlyTableSize] = 0;
  table[handle] = mark;
  WriteHostGlobal(kReadOnlyTableGlobal, table, kReadOnlyTableSize);
}

char IsFileReadOnly(int16_t handle) noexcept {
  if (handle < 0 || handle >= kReadOnlyTableSize) return '0';
  HostText text;
  ReadHostGlobal(kReadOnlyTableGlobal, &text);
  if (handle >= text.length()) return '0';
  return text.data()[handle];
}

void MirrorReadOnlyMark(int16_t handle, bool readOnly) noexcept {
  MarkFileReadOnly(handle, readOnly ? '1' : '0');
}

}  // namespace tarnwick
