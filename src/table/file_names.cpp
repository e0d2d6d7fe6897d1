#include "table/file_names.h"

#include <strings.h>

#include <cstring>

#include "platform/platform_files.h"
#include "table/table_lifecycle.h"
#include "util/collation.h"

namespace tarnwick {

namespace {

constexpr size_t kNameSize = kMaxNameLength + 1;

bool SameText(const char* a, const char* b, bool ignoreCase) {
  return ignoreCase ? strcasecmp(a, b) == 0 : std::strcmp(a, b) == 0;
}

// True when the text from the name's last "." on is the extension. Path separators do not stop
// the search, so a dot in a folder name counts too (the name then gets the extension added).
bool HasExtension(const char* name, const char* extension, bool ignoreCase) {
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return false;
  if (extension[0] == '.') return SameText(dot, extension, ignoreCase);
  return dot[1] != 0 && SameText(dot + 1, extension, ignoreCase);
}

// Appends the extension (with a "." before one that lacks it) when the name does not already
// end in it. Answers the length, which may exceed `size` - 1 (the text is cut there).
size_t AppendExtension(char* text, size_t size, const char* extension, bool ignoreCase) {
  size_t length = std::strlen(text);
  if (HasExtension(text, extension, ignoreCase)) return length;
  char suffix[kNameSize];
  size_t suffixLength = 0;
  if (extension[0] != '.') suffix[suffixLength++] = '.';
  for (const char* p = extension; *p != 0 && suffixLength + 1 < sizeof(suffix); ++p) {
    suffix[suffixLength++] = *p;
  }
  for (size_t i = 0; i < suffixLength && length + i + 1 < size; ++i) {
    text[length + i] = suffix[i];
  }
  size_t total = length + suffixLength;
  text[total < size ? total : size - 1] = 0;
  return total;
}

void UpperAscii(char* text) {
  for (; *text != 0; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 32);
  }
}

// Replaces the path's file name with the existing file it stands for: the exact name, else the
// upper-cased one, else the single case-insensitive match. False when none exists.
bool FindExisting(char* path) {
  if (platform::ExactNameExists(path)) return true;
  char upper[kNameSize];
  std::strcpy(upper, path);
  UpperAscii(upper + platform::FileNameStart(upper));
  if (platform::ExactNameExists(upper)) {
    std::strcpy(path, upper);
    return true;
  }
  return platform::MatchNameIgnoringCase(path, kNameSize);
}

bool ResolvePath(char* path, FileNameUse use) {
  if (!FindExisting(path) && use == FileNameUse::kCreate) {
    UpperAscii(path + platform::FileNameStart(path));
  }
  return true;
}

}  // namespace

void AddDefaultExtension(char* destination, const char* name, const char* extension) noexcept {
  size_t length = strnlen(name, kNameSize);
  if (length > kMaxNameLength) length = kMaxNameLength;
  std::memcpy(destination, name, length);
  destination[length] = 0;
  UpperText(destination);
  // A name that grows past 255 characters with its extension is cut at 255.
  AppendExtension(destination, kNameSize, extension, false);
}

bool DiskFilePath(const char* name, const char* extension, FileNameUse use,
                  char* destination) noexcept {
  size_t length = strnlen(name, kNameSize);
  if (length > kMaxNameLength) return false;
  std::memcpy(destination, name, length + 1);
  if (AppendExtension(destination, kNameSize, extension, true) > kMaxNameLength) return false;
  return ResolvePath(destination, use);
}

bool SiblingFilePath(const char* path, const char* extension, FileNameUse use,
                     char* destination) noexcept {
  char base[kNameSize];
  size_t length = strnlen(path, kNameSize);
  if (length > kMaxNameLength) return false;
  std::memcpy(base, path, length + 1);
  char* dot = std::strrchr(base, '.');
  if (dot != nullptr) *dot = 0;
  return DiskFilePath(base, extension, use, destination);
}

}  // namespace tarnwick
