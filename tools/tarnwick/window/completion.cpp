/*
 * Works out the words Tab may offer for the piece of a line between two offsets. CompleteWord
 * looks at the text before that piece: nothing but blanks, a leading dot command, or anything
 * else, and picks its sources by that. Dot commands and their fixed arguments match exactly, while
 * field and file names match in any letter case. The folder is listed afresh for each request, so
 * nothing is cached between calls.
 */
#include "window/completion.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "window/display_modes.h"

namespace tarnwick::script {

// The dot is not among these, so ".mode" and "stock.dbf" each reach CompleteWord as one word.
const char kCompletionWordBreaks[] = " \t\n\"(),&=+*<>[]";

namespace {

// Changes only the letters a to z, whatever the locale; other bytes pass through as they are.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWith(const std::string& text, const std::string& prefix, bool ignoreCase) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (ignoreCase ? Upper(text[i]) != Upper(prefix[i]) : text[i] != prefix[i]) return false;
  }
  return true;
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  return StartsWith(text.substr(text.size() - suffix.size()), suffix, true);
}

// The files of `folder` whose names end with `extension` (any letter case).
std::vector<std::string> FilesWithExtension(const std::string& folder,
                                            const std::string& extension) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code forms keep a missing or unreadable folder from throwing: the loop then ends
  // with the names found so far, perhaps none.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    std::string name = entry->path().filename().string();
    if (EndsWithIgnoringCase(name, extension) && !entry->is_directory(error)) {
      names.push_back(name);
    }
  }
  return names;
}

// A field name in the case of what was typed: NA gives NAME, na gives name.
std::string InTypedCase(const std::string& name, const std::string& prefix) {
  bool hasLower = std::any_of(prefix.begin(), prefix.end(), [](char c) { return Upper(c) != c; });
  bool hasUpper = std::any_of(prefix.begin(), prefix.end(), [](char c) { return Lower(c) != c; });
  // Only a prefix with lower case letters and no capitals changes the name. An empty prefix, "Na"
  // or "_1" leaves it as the table has it.
  if (!hasLower || hasUpper) return name;
  std::string shown = name;
  std::transform(shown.begin(), shown.end(), shown.begin(), Lower);
  return shown;
}

void AddMatches(const std::vector<std::string>& words, const std::string& prefix, bool ignoreCase,
                std::vector<std::string>* out) {
  for (const std::string& word : words) {
    if (StartsWith(word, prefix, ignoreCase)) out->push_back(word);
  }
}

}  // namespace

const std::vector<std::string>& DotCommandNames() {
  static const std::vector<std::string> kNames = {
      ".headers", ".help", ".indexes", ".mode", ".open",
      ".quit",    ".read", ".schema",  ".show", ".tables",
  };
  return kNames;
}

std::vector<std::string> CompleteWord(const std::string& line, size_t start, size_t end,
                                      const CompletionSources& sources) {
  // The end is clamped before the start, so start <= end <= size holds and substr cannot throw.
  end = std::min(end, line.size());
  start = std::min(start, end);
  const std::string prefix = line.substr(start, end - start);
  const std::string before = line.substr(0, start);
  const size_t first = before.find_first_not_of(" \t");
  std::vector<std::string> matches;
  if (first == std::string::npos) {
    // The first word of the line: a dot command, or a field name starting a statement.
    if (!prefix.empty() && prefix[0] == '.') {
      AddMatches(DotCommandNames(), prefix, false, &matches);
      // This return skips the sort below, so DotCommandNames has to stay in sorted order.
      return matches;
    }
  } else if (before[first] == '.') {
    // The word after a dot command: what that command takes.
    size_t nameEnd = before.find_first_of(" \t", first);
    std::string command = before.substr(first, nameEnd - first);
    // A dot command is completed for one argument only: in ".mode csv x" the text before x already
    // holds csv, so nothing is offered.
    if (before.find_first_not_of(" \t", nameEnd) != std::string::npos) return matches;
    if (command == ".mode") {
      AddMatches(DisplayModeNames(), prefix, false, &matches);
    } else if (command == ".headers") {
      AddMatches({"off", "on"}, prefix, false, &matches);
    } else if (command == ".open") {
      AddMatches(FilesWithExtension(sources.folder, ".dbf"), prefix, true, &matches);
    } else if (command == ".read") {
      AddMatches(FilesWithExtension(sources.folder, ".tws"), prefix, true, &matches);
    }
    // Needed because a directory is listed in no fixed order and the mode names come in the order
    // of .help.
    std::sort(matches.begin(), matches.end());
    return matches;
  }
  for (const std::string& name : sources.fieldNames) {
    if (StartsWith(name, prefix, true)) matches.push_back(InTypedCase(name, prefix));
  }
  AddMatches(FilesWithExtension(sources.folder, ".dbf"), prefix, true, &matches);
  std::sort(matches.begin(), matches.end());
  // unique drops only neighbours, so it relies on the sort. Equal words can arise from
  // InTypedCase: Name and NAME both become name after the prefix na.
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  return matches;
}

char CompletionEnd(const std::string& line, size_t start) {
  start = std::min(start, line.size());
  // In put "cus the word starts at 5 with one quote before it, so the closing quote is answered.
  const auto quotes =
      std::count(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(start), '"');
  return quotes % 2 == 1 ? '"' : ' ';
}

}  // namespace tarnwick::script
