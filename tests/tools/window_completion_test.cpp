// Tab completion in the message window, asked directly with a line and the word before the
// cursor, as the line editor cuts it: dot commands, the words a dot command takes, field names
// of the open tables and the table files of the folder.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "window/completion.h"

namespace tarnwick::script {
namespace {

using Words = std::vector<std::string>;

// The word before the cursor at the end of `line`: from after the last break character.
Words CompleteAtEnd(const std::string& line, const CompletionSources& sources) {
  size_t start = line.find_last_of(kCompletionWordBreaks);
  start = start == std::string::npos ? 0 : start + 1;
  return CompleteWord(line, start, line.size(), sources);
}

TEST(WindowCompletionTest, OffersWhatTheLineBeforeTheCursorCallsFor) {
  testing::TempDir dir;
  for (const char* file : {"PEOPLE.DBF", "orders.dbf", "parts.DBF", "setup.tws", "notes.txt"})
    testing::WriteFileBytes(file, "");
  std::filesystem::create_directory("pending.dbf");  // a folder is no table
  CompletionSources sources;
  sources.fieldNames = {"NAME", "NOTES", "AGE", "PARTNO"};
  const struct {
    std::string line;
    Words expected;
  } cases[] = {
      {".s", {".schema", ".show"}},
      {"  .he", {".headers", ".help"}},
      {".", DotCommandNames()},
      {".mode c", {"column", "csv"}},
      {".mode ", {"column", "csv", "json", "line", "literal", "plain"}},
      {".headers o", {"off", "on"}},
      {".open p", {"PEOPLE.DBF", "parts.DBF"}},
      {".open O", {"orders.dbf"}},
      {".read ", {"setup.tws"}},
      {".schema ", {}},     // a table number: nothing to offer
      {".mode csv x", {}},  // one argument only
      {".bogus ", {}},
      {"put Tarnwick(26, \"N", {"NAME", "NOTES"}},
      {"put Tarnwick(26, \"na", {"name"}},  // offered in the case typed
      {"Tarnwick(30, \"\", 0, \"NAME,x\" & RETURN & \"A", {"AGE"}},
      {"put Tarnwick(3, \"p", {"partno", "PEOPLE.DBF", "parts.DBF"}},
      {"put Tarnwick(3, \"or", {"orders.dbf"}},
      {"put zz", {}},
      {"N", {"NAME", "NOTES"}},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    Words sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(CompleteAtEnd(line, sources), sorted);
  }
}

TEST(WindowCompletionTest, WordInTheMiddleOfTheLine) {
  CompletionSources sources;
  sources.fieldNames = {"NAME", "AGE"};
  // The cursor after "AG" with more text after it: only the part before the cursor counts.
  const std::string line = "put Tarnwick(26, \"AG\") & \"x\"";
  size_t start = line.find("AG");
  EXPECT_EQ(CompleteWord(line, start, start + 2, sources), Words{"AGE"});
  // Without open tables and table files a statement gets nothing.
  testing::TempDir empty;
  EXPECT_EQ(CompleteWord("put A", 4, 5, CompletionSources{}), Words{});
}

// A word completed inside a quoted text is followed by the closing quote, elsewhere by a blank.
TEST(WindowCompletionTest, WhatFollowsTheCompletedWord) {
  const struct {
    std::string line;
    char end;
  } cases[] = {
      {"put Tarnwick(26, \"NA", '"'},
      {"put Tarnwick(30, \"\", 0, \"NA", '"'},
      {"put Tarnwick(30, \"\", 0, NA", ' '},
      {".open peo", ' '},
      {"NA", ' '},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const size_t start = c.line.find_last_of(" \"") + 1;
    EXPECT_EQ(CompletionEnd(c.line, start), c.end);
  }
}

}  // namespace
}  // namespace tarnwick::script
