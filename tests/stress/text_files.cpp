/*
 * Moves whole files between disk and memory in binary mode, splits text, and writes a report
 * through a C stream that is flushed after every line.
 */
#include "text_files.h"

#include <cstdarg>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tarnwick::stress {

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing before the test brings out errors still held in the buffer; a failed open also ends
  // up false here.
  return static_cast<bool>(out.flush());
}

std::vector<std::string> SplitText(const std::string& text, char separator, bool keepEmpty) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, separator);) {
    // "a,,b" gives two items, or three with keepEmpty.
    if (keepEmpty || !item.empty()) items.push_back(item);
  }
  return items;
}

ReportFile::ReportFile(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {}

ReportFile::~ReportFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void ReportFile::Line(const char* format, ...) {
  // A failed open left the pointer null, which turns every call into a no-op.
  if (file_ == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file_, format, args);
  va_end(args);
  std::fputc('\n', file_);
  std::fflush(file_);
}

}  // namespace tarnwick::stress
