// Converting table bytes between a code page (cp437, cp850, cp1252, latin1 ...) and UTF-8,
// through the system's iconv where it has one.
#pragma once

#include <memory>
#include <string>

namespace tarnwick::tool {

class Converter {
 public:
  // From code page `from` to code page `to`; null, with the reason in *error, when the system
  // cannot convert between them.
  static std::unique_ptr<Converter> Open(const std::string& from, const std::string& to,
                                         std::string* error);
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // False when a byte of `in` has no place in the target code page or is no character of the
  // source one; with a `replacement`, such a byte becomes that text instead and the conversion
  // goes on.
  bool Convert(const std::string& in, std::string* out, const char* replacement = nullptr);

 private:
  Converter() = default;
  void* handle_ = nullptr;
};

}  // namespace tarnwick::tool
