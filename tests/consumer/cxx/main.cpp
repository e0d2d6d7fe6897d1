// The C++ example of docs/embedding.md: the C interface behind a small owning wrapper.
#include <tarnwick/tarnwick.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Host = std::unique_ptr<TwHost, decltype(&tw_host_close)>;

std::string Call(TwHost* host, const std::vector<std::string>& args) {
  std::vector<const char*> texts;
  // The pointers borrow from args, which outlives the tw_call below.
  for (const std::string& arg : args) texts.push_back(arg.c_str());
  size_t length = 0;
  const char* answer = tw_call(host, static_cast<int>(texts.size()), texts.data(), &length);
  // Copying by length gives the caller its own text and keeps any zero bytes inside it.
  return std::string(answer, length);
}

}  // namespace

int main() {
  // unique_ptr skips its deleter on null, so a failed open closes nothing; otherwise leaving main
  // closes the host.
  Host host(tw_host_open(), &tw_host_close);
  if (!host) {
    std::fprintf(stderr, "%s\n", tw_last_error());
    return 1;
  }
  Call(host.get(), {"1"});
  Call(host.get(), {"33", "people", "2", "NAME,C,20,AGE,N,3,0", "0"});
  Call(host.get(), {"30", "", "0", "NAME,JONES\rAGE,7"});
  Call(host.get(), {"10", "1"});
  // The temporary string lives until printf returns, so its c_str() stays valid.
  std::printf("%s %s %s\n", Call(host.get(), {"26", "NAME"}).c_str(),
              tw_get_global(host.get(), "gDBErrorFlag"), tw_version());
  return 0;
}
