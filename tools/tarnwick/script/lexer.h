// Splits one line of a .tws script into tokens. Keywords and names are case-insensitive; "--"
// starts a comment outside string literals; string literals have no escapes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::script {

enum class TokenKind { kName, kInteger, kFloat, kString, kSymbol, kEnd };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;     // names as written, string contents, symbols ("&&", "<=", "(")
  std::string folded;   // names in lower case, for keyword and function lookups
  int64_t integer = 0;  // up to 2^31: the magnitude of -2147483648 is lexed before its sign
  double real = 0.0;
};

// The tokens of one line, ending with a kEnd token. Throws ScriptError on a malformed token.
std::vector<Token> TokenizeLine(std::string_view line, int lineNumber);

// How a token reads in a message: 'then', "abc", the end of the line.
std::string DescribeToken(const Token& token);

}  // namespace tarnwick::script
