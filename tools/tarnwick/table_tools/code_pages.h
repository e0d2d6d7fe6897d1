// The code page of a table's texts, from the language driver byte at offset 29 of its header:
// the ids dBASE, FoxPro and the programs after them write there. The same table, with Python's
// codec names, is python/tarnwick/code_pages.py; tests/interop/code_pages_test.py keeps the two
// in step.
#pragma once

#include <cstdint>

namespace tarnwick::tool {

struct CodePage {
  uint8_t mark;
  const char* encoding;  // a name iconv knows
};

// The code page a language driver byte names; null for 0 (no mark) and for bytes not known.
const CodePage* CodePageOf(int mark);

// Every known byte, in byte order, ending with a mark of 0.
const CodePage* AllCodePages();

}  // namespace tarnwick::tool
