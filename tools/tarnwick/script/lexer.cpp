#include "script/lexer.h"

#include <cstdio>
#include <cstdlib>

#include "script/script_error.h"

namespace tarnwick::script {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsNameChar(char c) {
  return IsNameStart(c) || IsDigit(c);
}

std::string Fold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// The largest magnitude an integer literal may have: 2147483648 is only meaningful as the
// operand of a minus sign, which the parser checks.
constexpr int64_t kLargestLiteral = 2147483648LL;

}  // namespace

std::vector<Token> TokenizeLine(std::string_view line, int lineNumber) {
  std::vector<Token> tokens;
  size_t i = 0;
  auto fail = [lineNumber](std::string message) {
    throw ScriptError{lineNumber, std::move(message)};
  };
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') break;  // comment
    Token token;
    if (c == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) {
        fail(
            "unterminated string literal (a string ends with '\"' on the same line; use QUOTE "
            "for a quote inside it)");
      }
      token.kind = TokenKind::kString;
      token.text.assign(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (IsDigit(c)) {
      size_t start = i;
      while (i < line.size() && IsDigit(line[i]))
        ++i;
      bool isFloat = false;
      if (i + 1 < line.size() && line[i] == '.' && IsDigit(line[i + 1])) {
        isFloat = true;
        ++i;
        while (i < line.size() && IsDigit(line[i]))
          ++i;
      }
      std::string digits(line.substr(start, i - start));
      if (i < line.size() && (IsNameChar(line[i]) || line[i] == '.')) {
        size_t end = i;
        while (end < line.size() && (IsNameChar(line[end]) || line[end] == '.'))
          ++end;
        fail("malformed number '" + std::string(line.substr(start, end - start)) + "'");
      }
      if (isFloat) {
        token.kind = TokenKind::kFloat;
        token.real = std::strtod(digits.c_str(), nullptr);
      } else {
        token.kind = TokenKind::kInteger;
        int64_t value = 0;
        for (char d : digits) {
          value = value * 10 + (d - '0');
          if (value > kLargestLiteral) {
            fail("integer " + digits + " is too large (integers are 32-bit: at most 2147483647)");
          }
        }
        token.integer = value;
      }
      token.text = digits;
    } else if (IsNameStart(c)) {
      size_t start = i;
      while (i < line.size() && IsNameChar(line[i]))
        ++i;
      token.kind = TokenKind::kName;
      token.text.assign(line.substr(start, i - start));
      token.folded = Fold(token.text);
    } else {
      static const char* const kTwoChar[] = {"&&", "<>", "<=", ">="};
      token.kind = TokenKind::kSymbol;
      for (const char* pair : kTwoChar) {
        if (line.substr(i, 2) == pair) token.text = pair;
      }
      if (token.text.empty()) {
        if (std::string_view("&+-*/()[],=<>").find(c) == std::string_view::npos) {
          char shown[32];
          if (c > 32 && c < 127) {
            std::snprintf(shown, sizeof shown, "'%c'", c);
          } else {
            std::snprintf(shown, sizeof shown, "byte %d", static_cast<unsigned char>(c));
          }
          fail(std::string("unexpected character ") + shown);
        }
        token.text.assign(1, c);
      }
      i += token.text.size();
    }
    tokens.push_back(std::move(token));
  }
  tokens.push_back(Token{});
  return tokens;
}

std::string DescribeToken(const Token& token) {
  switch (token.kind) {
    case TokenKind::kEnd:
      return "the end of the line";
    case TokenKind::kString:
      // Cut, so that a long literal does not flood the message.
      return "the string \"" +
             (token.text.size() > 30 ? token.text.substr(0, 27) + "..." : token.text) + "\"";
    default:
      return "'" + token.text + "'";
  }
}

}  // namespace tarnwick::script
