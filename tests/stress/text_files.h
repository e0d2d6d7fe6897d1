// Small text and file helpers of the harness and its roles: whole files read and written, a
// report written line by line, lists split at a separator.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tarnwick::stress {

bool ReadWholeFile(const std::string& path, std::string* bytes);
bool WriteWholeFile(const std::string& path, const std::string& bytes);

// The items of `text` between separators; empty items are dropped unless `keepEmpty`.
std::vector<std::string> SplitText(const std::string& text, char separator, bool keepEmpty = false);

// A report file written a line at a time; each line goes out as it is learnt, so that a report
// cut short by a crash still shows how far it got. A path that cannot be opened writes nothing.
class ReportFile {
 public:
  explicit ReportFile(const std::string& path);
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  __attribute__((format(printf, 2, 3))) void Line(const char* format, ...);

 private:
  std::FILE* file_;
};

}  // namespace tarnwick::stress
