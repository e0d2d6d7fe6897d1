/*
 * Prepares values for columns by escaping line breaks and tabs and by counting characters, not
 * bytes.
 */
#include "table_tools/shown_text.h"

namespace tarnwick::tool {

std::string OneLine(const std::string& value) {
  std::string shown;
  for (char c : value) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

size_t Width(const std::string& text) {
  size_t width = 0;
  for (unsigned char c : text)
    width += (c & 0xC0) != 0x80;
  return width;
}

}  // namespace tarnwick::tool
