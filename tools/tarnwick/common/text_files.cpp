/*
 * Reads and writes files whole through C streams; each function answers false on failure and
 * leaves errno for the caller to report.
 */
#include "common/text_files.h"

#include <cerrno>
#include <cstdio>

namespace tarnwick::script {

bool ReadWholeStream(std::FILE* stream, std::string* bytes) {
  bytes->clear();
  char buffer[65536];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
    bytes->append(buffer, count);
  return std::ferror(stream) == 0;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bool ok = ReadWholeStream(file, bytes);
  // fclose may change errno, so the value left by the read is put back afterwards.
  int savedErrno = errno;
  std::fclose(file);
  errno = savedErrno;
  return ok;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  int savedErrno = errno;
  // Buffered bytes may be written only at fclose, so a full disk can first show here.
  if (std::fclose(file) != 0) {
    ok = false;
    savedErrno = errno;
  }
  errno = savedErrno;
  return ok;
}

}  // namespace tarnwick::script
