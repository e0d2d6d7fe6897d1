/*
 * Cuts a text into chars, words, items or lines, to fetch one chunk or count them. For all but
 * chars, ChunkOf and ChunkCount share Split, so a count agrees with the chunks that can be
 * fetched. Split answers views into the caller's text, which must outlive them; ChunkOf copies its
 * piece before returning.
 */
#include "script/chunks.h"

#include <vector>

namespace tarnwick::script {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Every chunk of the text as [begin, end) pieces, in order.
std::vector<std::string_view> Split(ChunkKind kind, std::string_view text, char delimiter) {
  std::vector<std::string_view> pieces;
  switch (kind) {
    case ChunkKind::kChar:
      for (size_t i = 0; i < text.size(); ++i)
        pieces.push_back(text.substr(i, 1));
      break;
    case ChunkKind::kWord: {
      size_t i = 0;
      while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i]))
          ++i;
        size_t start = i;
        while (i < text.size() && !IsBlank(text[i]))
          ++i;
        // Blanks at the end of the text leave start equal to i, and no empty word is added.
        if (i > start) pieces.push_back(text.substr(start, i - start));
      }
      break;
    }
    case ChunkKind::kItem: {
      if (text.empty()) break;
      size_t start = 0;
      for (;;) {
        size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos) {
          pieces.push_back(text.substr(start));
          break;
        }
        // "a,,b" gives "a", "" and "b". After a delimiter at the very end, start equals the size
        // and the next turn adds an empty last item.
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
      }
      break;
    }
    case ChunkKind::kLine: {
      size_t start = 0;
      while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
          pieces.push_back(text.substr(start));
          break;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
        // CR LF is one break: in "a" CR LF "b" the CR is at 1, so start becomes 2 and then 3. LF
        // CR is two breaks with an empty line between.
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
      }
      break;
    }
  }
  return pieces;
}

}  // namespace

const char* ChunkName(ChunkKind kind) {
  switch (kind) {
    case ChunkKind::kItem:
      return "item";
    case ChunkKind::kWord:
      return "word";
    case ChunkKind::kLine:
      return "line";
    case ChunkKind::kChar:
      return "char";
  }
  return "";
}

std::string ChunkOf(ChunkKind kind, int64_t n, std::string_view text, char delimiter) {
  if (n < 1) return std::string();
  if (kind == ChunkKind::kChar) {
    return n <= static_cast<int64_t>(text.size()) ? std::string(1, text[n - 1]) : std::string();
  }
  std::vector<std::string_view> pieces = Split(kind, text, delimiter);
  if (n > static_cast<int64_t>(pieces.size())) return std::string();
  return std::string(pieces[static_cast<size_t>(n - 1)]);
}

int64_t ChunkCount(ChunkKind kind, std::string_view text, char delimiter) {
  if (kind == ChunkKind::kChar) return static_cast<int64_t>(text.size());
  return static_cast<int64_t>(Split(kind, text, delimiter).size());
}

}  // namespace tarnwick::script
