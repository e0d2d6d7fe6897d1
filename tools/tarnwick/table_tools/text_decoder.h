// The texts of a table as UTF-8: from the code page its language driver byte names
// (code_pages.h), or the one --encoding names. A table without a mark is read as UTF-8 where
// its bytes are UTF-8 and as Latin-1 where they are not, the reading Python's module shares.
// A byte that is no character of a named code page fails the text, unless the decoder is
// lossy, when it becomes U+FFFD.
#pragma once

#include <memory>
#include <string>

#include "table_tools/encoding.h"

namespace tarnwick::tool {

class TextDecoder {
 public:
  // For a table whose language driver byte is `codePage`; `override` (empty for none) names
  // another code page. Null, with the reason in *error, when the system cannot convert.
  static std::unique_ptr<TextDecoder> Make(int codePage, const std::string& override, bool lossy,
                                           std::string* error);

  // False when `in` has a byte that is no character of the code page (and the decoder is not
  // lossy); *out is then left unchanged.
  bool Decode(const std::string& in, std::string* out);

  // The code page's name, as messages give it ("cp1252", "UTF-8, else Latin-1").
  const std::string& name() const { return name_; }

 private:
  TextDecoder() = default;
  std::string name_;
  bool lossy_ = false;
  bool utf8_ = false;      // UTF-8 by the mark: checked, not converted
  bool unmarked_ = false;  // UTF-8 where valid, else Latin-1
  std::unique_ptr<Converter> converter_;
};

}  // namespace tarnwick::tool
