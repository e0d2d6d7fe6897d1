/*
 * Looks through a table's folder for .NDX files and returns those whose key expression uses one of
 * the given fields. The kept files are dropped first, by identity on disk and not by spelling. For
 * the rest, the expression is read, FieldWords splits it into words, and these are compared with
 * the field names. A file whose expression cannot be read is left out.
 */
#include "table_tools/stale_indexes.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "table_tools/table_files.h"

namespace tarnwick::tool {

namespace {

namespace fs = std::filesystem;

bool IsNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The names an expression reads as fields: words outside quotes that no "(" follows.
std::vector<std::string> FieldWords(const std::string& expression) {
  std::vector<std::string> words;
  for (size_t i = 0; i < expression.size();) {
    const char c = expression[i];
    if (c == '\'' || c == '"') {
      const size_t close = expression.find(c, i + 1);
      // A quote that is never closed takes the rest of the expression as its text.
      i = close == std::string::npos ? expression.size() : close + 1;
    } else if (IsNameByte(c)) {
      size_t end = i;
      while (end < expression.size() && IsNameByte(expression[end]))
        ++end;
      // Blanks before the "(" are passed over, so "UPPER (NAME) + CITY" yields NAME and CITY but
      // not UPPER.
      size_t next = expression.find_first_not_of(' ', end);
      if (next == std::string::npos || expression[next] != '(')
        words.push_back(Upper(expression.substr(i, end - i)));
      i = end;
    } else {
      ++i;
    }
  }
  return words;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  // With an error code the comparison does not throw on a missing file but gives false, so a kept
  // name that leads nowhere excludes nothing.
  return fs::equivalent(a, b, error);
}

}  // namespace

std::vector<std::string> IndexesThatMayBeStale(const std::string& tablePath,
                                               const std::vector<FieldInfo>& fields,
                                               const std::vector<std::string>& kept) {
  std::vector<std::string> found;
  const fs::path folder = fs::path(tablePath).parent_path();
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(folder.empty() ? fs::path(".") : folder, error)) {
    const fs::path& path = entry.path();
    if (Upper(path.extension().string()) != ".NDX" || !entry.is_regular_file(error)) continue;
    bool isKept = false;
    for (const std::string& name : kept)
      isKept = isKept || SameFile(path, FindDataFile(name, ".NDX"));
    if (isKept) continue;
    const std::optional<std::string> expression = ReadIndexExpression(path.string());
    if (!expression) continue;
    bool readsField = false;
    for (const std::string& word : FieldWords(*expression)) {
      for (const FieldInfo& field : fields)
        readsField = readsField || word == field.name;
    }
    if (readsField) found.push_back((folder / path.filename()).string());
  }
  // Directory order is unspecified, and sorting makes the result the same from run to run.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace tarnwick::tool
