/*
 * Maps the language driver byte of a table header to an encoding name through one constant array,
 * scanned from the front. Both functions hand out pointers into that array, so callers own nothing
 * and the pointers stay valid for the whole run. The entry with mark 0 ends the array, and both
 * the lookup and a caller walking the list must stop there.
 */
#include "table_tools/code_pages.h"

namespace tarnwick::tool {

namespace {

// Several bytes name one code page: dBASE gave each country's driver a byte of its own.
constexpr CodePage kCodePages[] = {
    {0x01, "CP437"},
    {0x02, "CP850"},
    {0x03, "CP1252"},
    {0x04, "MACINTOSH"},
    {0x08, "CP865"},
    {0x09, "CP437"},
    {0x0A, "CP850"},
    {0x0B, "CP437"},
    {0x0D, "CP437"},
    {0x0E, "CP850"},
    {0x0F, "CP437"},
    {0x10, "CP850"},
    {0x11, "CP437"},
    {0x12, "CP850"},
    {0x13, "CP932"},
    {0x14, "CP850"},
    {0x15, "CP437"},
    {0x16, "CP850"},
    {0x17, "CP865"},
    {0x18, "CP437"},
    {0x19, "CP437"},
    {0x1A, "CP850"},
    {0x1B, "CP437"},
    {0x1C, "CP863"},
    {0x1D, "CP850"},
    {0x1F, "CP852"},
    {0x22, "CP852"},
    {0x23, "CP852"},
    {0x24, "CP860"},
    {0x25, "CP850"},
    {0x26, "CP866"},
    {0x37, "CP850"},
    {0x40, "CP852"},
    {0x4D, "CP936"},
    {0x4E, "CP949"},
    {0x4F, "CP950"},
    {0x50, "CP874"},
    {0x57, "CP1252"},
    {0x58, "CP1252"},
    {0x59, "CP1252"},
    {0x64, "CP852"},
    {0x65, "CP866"},
    {0x66, "CP865"},
    {0x67, "CP861"},
    {0x6A, "CP737"},
    {0x6B, "CP857"},
    {0x78, "CP950"},
    {0x79, "CP949"},
    {0x7A, "CP936"},
    {0x7B, "CP932"},
    {0x7C, "CP874"},
    {0x7D, "CP1255"},
    {0x7E, "CP1256"},
    {0x96, "MAC-CYRILLIC"},
    {0x97, "MAC-CENTRALEUROPE"},
    {0x98, "MAC-GREEK"},
    {0xC8, "CP1250"},
    {0xC9, "CP1251"},
    {0xCA, "CP1254"},
    {0xCB, "CP1253"},
    {0xF0, "UTF-8"},
    {0x00, nullptr},
};

}  // namespace

const CodePage* CodePageOf(int mark) {
  // The loop stops at the 0 entry without comparing it, so a mark of 0 gives null and not an entry
  // whose encoding is null. 0x57 finds CP1252; 0x05 has no row and runs to the end.
  for (const CodePage* page = kCodePages; page->mark != 0; ++page) {
    if (page->mark == mark) return page;
  }
  return nullptr;
}

const CodePage* AllCodePages() {
  return kCodePages;
}

}  // namespace tarnwick::tool
