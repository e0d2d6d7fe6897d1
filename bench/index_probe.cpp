// tarnwick_index_probe: one index build in a process of its own, so that its figures are the
// build's alone (the workload program around it holds its whole data set in memory).
//
//   tarnwick_index_probe build TABLE INDEX EXPRESSION [--verify]
//       builds INDEX on TABLE (command 31) and prints one line:
//       "records R seconds S peak_kb K sort_file_bytes B verify V": the table's record count,
//       the build's wall time, the process's peak resident memory (getrusage), the largest size
//       its sort file reached, and what command 34 answered (- without --verify).
//   tarnwick_index_probe table TABLE N
//       writes TABLE.DBF straight to the file: N records of NAME C20 (a distinct scrambled key
//       per record) and CITY C10, 31 bytes a record.
//
// Exit status 0 when every command answered as it should.
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "embedding/embedded_host.h"
#include "index/key_sort.h"

namespace tarnwick {
namespace {

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void PutLe(std::string& bytes, size_t at, uint32_t value, int width) {
  for (int k = 0; k < width; ++k)
    bytes[at + static_cast<size_t>(k)] = static_cast<char>(value >> (8 * k));
}

int MakeTable(const char* path, int64_t records) {
  const size_t headerLength = 32 * 3 + 1;
  std::string header(headerLength, '\0');
  header[0] = 0x03;
  header[1] = 124;
  header[2] = 1;
  header[3] = 1;
  PutLe(header, 4, static_cast<uint32_t>(records), 4);
  PutLe(header, 8, headerLength, 2);
  PutLe(header, 10, 31, 2);
  std::memcpy(&header[32], "NAME", 4);
  header[32 + 11] = 'C';
  header[32 + 16] = 20;
  std::memcpy(&header[64], "CITY", 4);
  header[64 + 11] = 'C';
  header[64 + 16] = 10;
  header[headerLength - 1] = 0x0D;
  FILE* file = std::fopen((std::string(path) + ".DBF").c_str(), "wb");
  if (file == nullptr) return 1;
  std::fwrite(header.data(), 1, header.size(), file);
  std::string chunk;
  for (int64_t r = 1; r <= records; ++r) {
    const auto scrambled = static_cast<uint32_t>(static_cast<uint64_t>(r) * 2654435761u + 12345u);
    char text[40];
    std::snprintf(text, sizeof text, " N%010u%-9sCITY%02d    ", scrambled, "",
                  static_cast<int>(r % 50));
    chunk.append(text, 31);
    if (chunk.size() >= (1u << 22) || r == records) {
      std::fwrite(chunk.data(), 1, chunk.size(), file);
      chunk.clear();
    }
  }
  std::fputc(0x1A, file);
  return std::fclose(file) == 0 ? 0 : 1;
}

int Build(const char* table, const char* index, const char* expression, bool verify) {
  EmbeddedHost host;
  host.Call({"1"});
  const std::string number = host.Call({"3", table});
  if (std::atoi(number.c_str()) <= 0) {
    std::fprintf(stderr, "open %s answered %s\n", table, number.c_str());
    return 1;
  }
  const std::string records = host.Call({"19"});
  const double start = Now();
  const std::string built = host.Call({"31", index, expression, "0", "0"});
  const double seconds = Now() - start;
  if (std::atoi(built.c_str()) <= 0) {
    std::fprintf(stderr, "build answered %s\n", built.c_str());
    return 1;
  }
  std::string verified = "-";
  if (verify) verified = host.Call({"34", built.c_str()});
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  host.Call({"2"});
  std::printf("records %s seconds %.3f peak_kb %ld sort_file_bytes %lld verify %s\n",
              records.c_str(), seconds, usage.ru_maxrss,
              static_cast<long long>(LargestSortFileBytes()), verified.c_str());
  return verify && verified != "0" ? 1 : 0;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "build") == 0) {
    const bool verify = argc >= 6 && std::strcmp(argv[5], "--verify") == 0;
    return tarnwick::Build(argv[2], argv[3], argv[4], verify);
  }
  if (argc == 4 && std::strcmp(argv[1], "table") == 0) {
    return tarnwick::MakeTable(argv[2], std::atoll(argv[3]));
  }
  std::fprintf(stderr,
               "usage: tarnwick_index_probe build TABLE INDEX EXPRESSION [--verify]\n"
               "       tarnwick_index_probe table TABLE N\n");
  return 2;
}
