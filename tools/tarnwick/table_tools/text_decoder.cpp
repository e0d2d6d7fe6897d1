/*
 * Turns a table's text into UTF-8 in one of three ways that Make settles once: checking text
 * already marked as UTF-8, guessing for an unmarked table, or running a converter. An override
 * goes before the language driver byte, and Decode only follows the flags Make has set.
 */
#include "table_tools/text_decoder.h"

#include "table_tools/code_pages.h"
#include "table_tools/json_text.h"

namespace tarnwick::tool {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool IsUtf8Name(const std::string& name) {
  std::string lower = Lower(name);
  return lower == "utf-8" || lower == "utf8";
}

}  // namespace

std::unique_ptr<TextDecoder> TextDecoder::Make(int codePage, const std::string& override,
                                               bool lossy, std::string* error) {
  std::unique_ptr<TextDecoder> decoder(new TextDecoder());
  decoder->lossy_ = lossy;
  std::string encoding = override;
  if (encoding.empty()) {
    const CodePage* page = CodePageOf(codePage);
    if (page == nullptr) {
      decoder->unmarked_ = true;
      decoder->name_ = "UTF-8, else Latin-1";
      return decoder;
    }
    encoding = page->encoding;
  }
  decoder->name_ = Lower(encoding);
  if (IsUtf8Name(encoding)) {
    decoder->utf8_ = true;
    return decoder;
  }
  decoder->converter_ = Converter::Open(encoding, "UTF-8", error);
  if (decoder->converter_ == nullptr) return nullptr;
  return decoder;
}

bool TextDecoder::Decode(const std::string& in, std::string* out) {
  if (unmarked_ || utf8_) {
    if (IsValidUtf8(in)) {
      *out = in;
      return true;
    }
    if (utf8_ && !lossy_) return false;
    if (utf8_) {
      *out = RepairUtf8(in);
      return true;
    }
    // Reached only for an unmarked table, where decoding cannot fail. Each high byte becomes two:
    // 0xE9 gives 0xC3 and 0xA9.
    std::string latin1;
    for (unsigned char c : in) {
      if (c < 0x80) {
        latin1.push_back(static_cast<char>(c));
      } else {
        latin1.push_back(static_cast<char>(0xC0 | c >> 6));
        latin1.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    *out = std::move(latin1);
    return true;
  }
  // Converts into a local string so that a failure leaves the caller's text as it was.
  std::string converted;
  if (!converter_->Convert(in, &converted, lossy_ ? kReplacement : nullptr)) return false;
  *out = std::move(converted);
  return true;
}

}  // namespace tarnwick::tool
