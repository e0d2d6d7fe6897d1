/*
 * Writes text as JSON string literals and checks or repairs UTF-8, stepping through the bytes one
 * sequence at a time. JsonString, IsValidUtf8 and RepairUtf8 deal with ASCII bytes themselves and
 * hand a byte from 0x80 up to Utf8Length, so the three agree on what a valid sequence is. They
 * differ in what they make of its 0: an escape, a false result or a replacement character.
 * IsJsonNumber stands apart and is a plain scan, and no state is kept between calls.
 */
#include "table_tools/json_text.h"

#include <cstdio>

namespace tarnwick::tool {

namespace {

// The length of the valid UTF-8 sequence starting at text[i]; 0 when there is none.
size_t Utf8Length(std::string_view text, size_t i) {
  auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  unsigned char lead = byte(i);
  size_t length;
  uint32_t min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000;
  } else {
    return 0;
  }
  // Tested before the continuation bytes are read, so a sequence cut off by the end of the text
  // gives 0 and not a read past it.
  if (i + length > text.size()) return 0;
  // Keeps the payload bits of the lead byte: for 0xE2 the length is 3, the mask 0x7F >> 3 is 0x0F,
  // and code starts as 2.
  uint32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  // Well-formed bits can still be no character: E0 80 80 decodes to 0, below the 0x800 that three
  // bytes must reach, and F4 90 80 80 gives 0x110000, past the last code point.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  char escape[8];
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t length = Utf8Length(text, i);
      if (length > 0) {
        out.append(text.substr(i, length));
        i += length;
      } else {
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
        // Steps over the one bad byte only, since the next byte may start a valid sequence.
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  return out + "\"";
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t length = Utf8Length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string RepairUtf8(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t length = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : Utf8Length(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

bool IsJsonNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  if (i >= text.size()) return false;
  auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  // A leading 0 ends the whole part, so "007" stops after its first digit and fails the length
  // test at the end, while "0.5" goes on to the fraction.
  if (text[i] == '0') {
    ++i;
  } else if (digit(i)) {
    while (digit(i))
      ++i;
  } else {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digit(i)) return false;
    while (digit(i))
      ++i;
  }
  return i == text.size();
}

}  // namespace tarnwick::tool
