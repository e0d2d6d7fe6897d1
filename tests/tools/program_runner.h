// Runs the built tarnwick program ($TARNWICK_BIN) in the current directory as a user would,
// through the shell, and collects its exit status and output.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

namespace tarnwick::testing {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The program's path; null when the test environment does not give it.
inline const char* ProgramPath() {
  const char* path = std::getenv("TARNWICK_BIN");
  return path != nullptr && *path != 0 ? path : nullptr;
}

// `text` in single quotes for the shell.
inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

// Runs `arguments` (already quoted) in the current directory, feeding `input` on stdin.
inline RunResult RunProgram(const std::string& arguments, const std::string& input = "") {
  WriteFileBytes("stdin.txt", input);
  std::string command =
      Quote(ProgramPath()) + " " + arguments + " <stdin.txt >stdout.txt 2>stderr.txt";
  int raw = std::system(command.c_str());
  RunResult result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = ReadFileBytes("stdout.txt");
  result.err = ReadFileBytes("stderr.txt");
  return result;
}

}  // namespace tarnwick::testing
