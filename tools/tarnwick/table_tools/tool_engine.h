// The engine as the tools use it: a started engine in a host, calls with text arguments, the
// status of the last call and its meaning, and the structure of the current table.
#pragma once

#include <string>
#include <vector>

#include "embedding/embedded_host.h"
#include "tarnwick/commands.h"

namespace tarnwick::tool {

struct FieldInfo {
  std::string name;
  char type = 'C';
  int length = 0;
  int decimals = 0;
};

// The fields described by command 29's answer: "COUNT" CR, then "NAME,TYPE,LENGTH,DECIMALS" CR
// for each field. A row without its four parts is left out.
std::vector<FieldInfo> ParseStructure(const std::string& text);

// A command's number as the text of argument 1.
std::string CommandNumber(Command command);

class ToolEngine {
 public:
  // Starts the engine; stopping it (every table closed) is left to the end of the host.
  explicit ToolEngine(EmbeddedHost& host);

  std::string Call(const std::vector<std::string>& args);
  // gDBErrorFlag after the last call, as a number (0 when it holds none).
  int Status() const;
  // "CODE: meaning" of the last call's status.
  std::string Failure() const;

  // Opens a table; answers false after printing "tarnwick: PATH: CODE: meaning".
  bool OpenTable(const std::string& path, bool readOnly);
  // Opens an index on the current table; its number, or 0 after printing why not.
  int OpenIndex(const std::string& path, bool readOnly);
  // The fields of the current table (command 29).
  std::vector<FieldInfo> Structure();

  EmbeddedHost& host() { return host_; }

 private:
  EmbeddedHost& host_;
};

// Prints "tarnwick: MESSAGE" on standard error; answers 1, the status of a tool that failed.
int ToolError(const std::string& message);

}  // namespace tarnwick::tool
