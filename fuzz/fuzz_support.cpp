#include "fuzz_support.h"

#include <ftw.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include "embedding/embedded_host.h"

namespace tarnwick::fuzzing {

namespace {

char scratch[64];

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

// The scratch directory goes with the process.
void RemoveScratch() {
  if (scratch[0] != 0) nftw(scratch, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

EmbeddedHost& Host() {
  static EmbeddedHost* host = [] {
    // Files live in memory when /dev/shm is there: every write is flushed, and a disk makes
    // the fuzzer crawl.
    char pattern[] = "/dev/shm/tarnwick-fuzz.XXXXXX";
    char fallback[] = "/tmp/tarnwick-fuzz.XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) dir = mkdtemp(fallback);
    if (dir == nullptr || chdir(dir) != 0) std::abort();
    std::snprintf(scratch, sizeof scratch, "%s", dir);
    std::atexit(RemoveScratch);
    auto* h = new EmbeddedHost;
    h->Call({"1"});
    return h;
  }();
  return *host;
}

}  // namespace

std::string Call(const std::vector<std::string>& args) {
  return Host().Call(args);
}

void WriteFile(const std::string& name, const unsigned char* data, size_t size) {
  Host();
  FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace tarnwick::fuzzing
