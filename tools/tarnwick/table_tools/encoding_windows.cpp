// The converter on Windows, which has no iconv: the system's own code pages, named as iconv
// names them ("CP1252", "cp850", "UTF-8", "latin1", "MACINTOSH" ...).
#ifdef _WIN32

#include <windows.h>

#include <cstdlib>
#include <string>

#include "table_tools/encoding.h"

namespace tarnwick::tool {

namespace {

struct CodePages {
  UINT from;
  UINT to;
};

// PageOf yields this for the UTF-8 names, and Convert compares the target with it because
// WideCharToMultiByte takes other arguments for UTF-8.
constexpr UINT kUtf8 = 65001;

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The Windows code page of an iconv name; 0 for none.
UINT PageOf(const std::string& name) {
  struct Named {
    const char* name;
    UINT page;
  };
  // The names stand in upper case because they are compared with the upper-cased argument; an
  // entry with a small letter would never match.
  static constexpr Named kNamed[] = {
      {"UTF-8", kUtf8},
      {"UTF8", kUtf8},
      {"LATIN1", 28591},
      {"LATIN-1", 28591},
      {"ISO-8859-1", 28591},
      {"ISO8859-1", 28591},
      {"MACINTOSH", 10000},
      {"MAC", 10000},
      {"MAC-CYRILLIC", 10007},
      {"MACCYRILLIC", 10007},
      {"MAC-CENTRALEUROPE", 10029},
      {"MAC-GREEK", 10006},
  };
  std::string upper = Upper(name);
  for (const Named& named : kNamed) {
    if (upper == named.name) return named.page;
  }
  for (const char* prefix : {"CP", "WINDOWS-", "IBM"}) {
    std::string start(prefix);
    // A bare prefix such as "CP" has no number after it and is passed over.
    if (upper.compare(0, start.size(), start) != 0 || upper.size() == start.size()) continue;
    char* end = nullptr;
    unsigned long page = std::strtoul(upper.c_str() + start.size(), &end, 10);
    // The digits must run to the end of the name and give 1 to 65535: "cp850" becomes "CP850" and
    // yields 850, while "CP850X" stops at the X and yields 0.
    if (*end == 0 && page > 0 && page < 65536) return static_cast<UINT>(page);
  }
  return 0;
}

}  // namespace

std::unique_ptr<Converter> Converter::Open(const std::string& from, const std::string& to,
                                           std::string* error) {
  UINT fromPage = PageOf(from), toPage = PageOf(to);
  // A number that parses may still be a page this system has not installed, so both are checked
  // here, before Convert relies on them.
  if (fromPage == 0 || toPage == 0 || !IsValidCodePage(fromPage) || !IsValidCodePage(toPage)) {
    *error = "cannot convert from " + from + " to " + to + ": a code page Windows does not know";
    return nullptr;
  }
  std::unique_ptr<Converter> converter(new Converter());
  // handle_ owns this pair as a void pointer; the destructor must cast it back to CodePages to
  // delete it.
  converter->handle_ = new CodePages{fromPage, toPage};
  return converter;
}

Converter::~Converter() {
  delete static_cast<CodePages*>(handle_);
}

bool Converter::Convert(const std::string& in, std::string* out, const char* replacement) {
  const CodePages& pages = *static_cast<CodePages*>(handle_);
  out->clear();
  // MultiByteToWideChar fails on a length of 0, so empty input has to succeed here.
  if (in.empty()) return true;
  // Strict first; a lossy conversion lets the system put its replacement in.
  DWORD strict = MB_ERR_INVALID_CHARS;
  int size = static_cast<int>(in.size());
  // A target size of 0 only counts the UTF-16 units; the call that fills text follows once it has
  // that size.
  int wide = MultiByteToWideChar(pages.from, strict, in.data(), size, nullptr, 0);
  if (wide == 0) {
    if (replacement == nullptr) return false;
    // The filling call must use the same flags as the count that succeeded, or it would fail on
    // the same bad byte.
    strict = 0;
    wide = MultiByteToWideChar(pages.from, 0, in.data(), size, nullptr, 0);
    if (wide == 0) return false;
  }
  std::wstring text(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(pages.from, strict, in.data(), size, text.data(), wide);
  BOOL usedDefault = FALSE;
  // For UTF-8 the system rejects both the used-default pointer and WC_NO_BEST_FIT_CHARS. For other
  // targets, that flag stops a character being quietly swapped for a similar one.
  BOOL* checkDefault = pages.to == kUtf8 ? nullptr : &usedDefault;
  DWORD flags = pages.to == kUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int bytes =
      WideCharToMultiByte(pages.to, flags, text.data(), wide, nullptr, 0, nullptr, checkDefault);
  if (bytes == 0 || (usedDefault && replacement == nullptr)) return false;
  out->resize(static_cast<size_t>(bytes));
  WideCharToMultiByte(pages.to, flags, text.data(), wide, out->data(), bytes, nullptr, nullptr);
  return true;
}

}  // namespace tarnwick::tool

#endif  // _WIN32
