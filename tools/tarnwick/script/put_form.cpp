#include "script/put_form.h"

namespace tarnwick::script {

namespace {

// The constant or numToChar(N) spelling of a byte that cannot stand inside a literal.
std::string ByteName(unsigned char byte) {
  switch (byte) {
    case '"':
      return "QUOTE";
    case 13:
      return "RETURN";
    case 9:
      return "TAB";
    default:
      return "numToChar(" + std::to_string(byte) + ")";
  }
}

bool StandsInLiteral(unsigned char byte) {
  return byte >= 32 && byte <= 126 && byte != '"';
}

}  // namespace

std::string StringLiteralForm(const std::string& text) {
  if (text.empty()) return "\"\"";
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (!out.empty()) out.append(" & ");
    if (StandsInLiteral(static_cast<unsigned char>(text[i]))) {
      size_t start = i;
      while (i < text.size() && StandsInLiteral(static_cast<unsigned char>(text[i])))
        ++i;
      out.push_back('"');
      out.append(text, start, i - start);
      out.push_back('"');
    } else {
      out.append(ByteName(static_cast<unsigned char>(text[i])));
      ++i;
    }
  }
  return out;
}

std::string PutForm(const Value& value) {
  switch (value.kind()) {
    case kHostVoid:
      return "<Void>";
    case kHostString:
      return StringLiteralForm(value.AsString());
    case kHostList: {
      // Items in their put form too, so that a printed list is plain ASCII like every line.
      std::string out = "[";
      const std::vector<Value>& items = value.AsList();
      for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.append(", ");
        out.append(PutForm(items[i]));
      }
      out.push_back(']');
      return out;
    }
    default:
      return value.Text();
  }
}

}  // namespace tarnwick::script
