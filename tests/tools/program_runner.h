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

// Makes TABLE.DBF (one field, NAME C(10)) with the records PREFIX1 to PREFIXcount, and the index
// IX.NDX on NAME, through the program. True when the program said so.
inline bool MakeNamesWithIndex(const std::string& table, int count, const std::string& prefix) {
  const std::string script =
      "Tarnwick(1)\n"
      "Tarnwick(33, \"" +
      table +
      "\", 1, \"NAME,C,10\", 0)\n"
      "repeat with i = 1 to " +
      std::to_string(count) +
      "\n"
      "  Tarnwick(30, \"\", 0, \"NAME," +
      prefix +
      "\" & i)\n"
      "end repeat\n"
      "put Tarnwick(31, \"ix\", \"NAME\", 0, 0)\n"
      "Tarnwick(2)\n";
  const RunResult made = RunProgram("-", script);
  return made.status == 0 && made.out == "-- \"1\"\n";
}

}  // namespace tarnwick::testing
