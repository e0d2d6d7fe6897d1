#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "host/embedded_host.h"

namespace tarnwick::fuzzing {

namespace {

EmbeddedHost& Host() {
  static EmbeddedHost* host = [] {
    char pattern[] = "/tmp/tarnwick-fuzz.XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
    auto* h = new EmbeddedHost;
    h->Call({"1"});
    return h;
  }();
  return *host;
}

}  // namespace

std::string Call(const std::vector<std::string>& args) { return Host().Call(args); }

void WriteFile(const std::string& name, const unsigned char* data, size_t size) {
  Host();
  FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace tarnwick::fuzzing
