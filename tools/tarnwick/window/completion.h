// What Tab offers in the message window: the window's dot commands at the start of a line, the
// words a dot command takes after it (modes, on/off, table or script files), and elsewhere
// the field names of the open tables and the table files of the current folder. Pure over
// what it is given, apart from listing the folder, so that it is tested without a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarnwick::script {

struct CompletionSources {
  std::vector<std::string> fieldNames;  // of the open tables
  std::string folder = ".";             // where table and script files are looked for
};

// The window's dot commands, as .help lists them.
const std::vector<std::string>& DotCommandNames();

// The words that may replace line[start, end) (the word before the cursor, as the line
// editor cut it), sorted, each once. Names match ignoring letter case, as the engine finds
// fields and files; a field name is offered in lower case when the prefix was typed so, a file
// name as the folder holds it.
std::vector<std::string> CompleteWord(const std::string& line, size_t start, size_t end,
                                      const CompletionSources& sources);

// What follows a word that completion filled in at line[start..]: the closing quote when the
// word stands inside a quoted text (an odd number of '"' before it), else a blank.
char CompletionEnd(const std::string& line, size_t start);

// The characters that end a word for completion: blanks, quotes, brackets, operators, commas.
extern const char kCompletionWordBreaks[];

}  // namespace tarnwick::script
