// The converter over iconv; Windows has its own in encoding_windows.cpp.
#ifndef _WIN32

#include "table_tools/encoding.h"

#if __has_include(<iconv.h>)
#include <iconv.h>
#define TARNWICK_HAVE_ICONV 1
#endif

#include <cerrno>
#include <cstring>

namespace tarnwick::tool {

#ifdef TARNWICK_HAVE_ICONV

std::unique_ptr<Converter> Converter::Open(const std::string& from, const std::string& to,
                                           std::string* error) {
  // iconv_open takes the target code page first and the source second, the reverse of this
  // method's own order.
  iconv_t handle = iconv_open(to.c_str(), from.c_str());
  // iconv_open reports failure as -1 cast to iconv_t, not as null, so a null check would miss it.
  if (handle == reinterpret_cast<iconv_t>(-1)) {
    *error = "cannot convert from " + from + " to " + to + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<Converter> converter(new Converter());
  converter->handle_ = handle;
  return converter;
}

Converter::~Converter() {
  if (handle_ != nullptr) iconv_close(static_cast<iconv_t>(handle_));
}

bool Converter::Convert(const std::string& in, std::string* out, const char* replacement) {
  iconv_t handle = static_cast<iconv_t>(handle_);
  iconv(handle, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  // out is emptied before in is read, so the two must be different strings.
  out->clear();
  // iconv wants a pointer to non-const char for its input, hence the copy.
  std::string input = in;
  char* inPointer = input.data();
  size_t inLeft = input.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* outPointer = buffer;
    size_t outLeft = sizeof buffer;
    size_t done = iconv(handle, &inPointer, &inLeft, &outPointer, &outLeft);
    // Appended before the result is looked at: a call that stops at a bad byte may already have
    // converted the characters before it.
    out->append(buffer, static_cast<size_t>(outPointer - buffer));
    // E2BIG only means the buffer is full. 10000 ASCII bytes going to UTF-8 take three rounds, of
    // 4096, 4096 and 1808 bytes.
    if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
    if (replacement == nullptr || inLeft == 0) return false;
    // Past the byte that does not convert; the state starts again after it.
    out->append(replacement);
    ++inPointer;
    --inLeft;
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
  }
  char* outPointer = buffer;
  size_t outLeft = sizeof buffer;
  // With no input, iconv writes whatever bytes a stateful target needs to end in its initial
  // state.
  iconv(handle, nullptr, nullptr, &outPointer, &outLeft);
  out->append(buffer, static_cast<size_t>(outPointer - buffer));
  return true;
}

#else

std::unique_ptr<Converter> Converter::Open(const std::string& from, const std::string& to,
                                           std::string* error) {
  *error = "cannot convert from " + from + " to " + to + ": this build has no iconv";
  return nullptr;
}

Converter::~Converter() = default;

bool Converter::Convert(const std::string&, std::string*, const char*) {
  return false;
}

#endif

}  // namespace tarnwick::tool

#endif  // _WIN32
