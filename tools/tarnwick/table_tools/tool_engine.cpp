/*
 * Runs engine commands through a host as calls with text arguments, then judges the outcome by the
 * number in gDBErrorFlag, not by the call's answer. An open has succeeded only when that status is
 * above 0; otherwise the path and the meaning of the failure go to ToolError. The status belongs
 * to the last call, so it has to be read before another call is made.
 */
#include "table_tools/tool_engine.h"

#include <cstdio>
#include <cstdlib>

#include "common/status_meanings.h"
#include "table_tools/progress.h"
#include "tarnwick/commands.h"

namespace tarnwick::tool {

std::string CommandNumber(Command command) {
  return std::to_string(static_cast<int>(command));
}

ToolEngine::ToolEngine(EmbeddedHost& host) : host_(host) {
  host_.Call({CommandNumber(Command::kStartEngine)});
}

std::string ToolEngine::Call(const std::vector<std::string>& args) {
  return host_.Call(args);
}

int ToolEngine::Status() const {
  int code = 0;
  return script::ParseStatus(host_.GlobalText("gDBErrorFlag"), &code) ? code : 0;
}

std::string ToolEngine::Failure() const {
  const int code = Status();
  // The code is read before the error text is asked for, since that is a host call too. Only a
  // negative code has its text looked up.
  return script::FailureLine(code, code < 0 ? host_.Call(script::ErrorTextCall(code)) : "");
}

bool ToolEngine::OpenTable(const std::string& path, bool readOnly) {
  Call({CommandNumber(readOnly ? Command::kOpenTableReadOnly : Command::kOpenTable), path});
  if (Status() > 0) return true;
  ToolError(path + ": " + Failure());
  return false;
}

int ToolEngine::OpenIndex(const std::string& path, bool readOnly) {
  Call({CommandNumber(readOnly ? Command::kOpenIndexReadOnly : Command::kOpenIndex), path});
  if (Status() > 0) return Status();
  ToolError(path + ": " + Failure());
  return 0;
}

std::vector<FieldInfo> ToolEngine::Structure() {
  return ParseStructure(Call({CommandNumber(Command::kGetStructure)}));
}

std::vector<FieldInfo> ParseStructure(const std::string& text) {
  std::vector<FieldInfo> fields;
  // The count before the first CR is skipped. "1\rAGE,N,3,0\r" gives one field, and the last CR
  // ends the loop because nothing follows it.
  size_t start = text.find('\r');
  while (start != std::string::npos && start + 1 < text.size()) {
    size_t end = text.find('\r', start + 1);
    std::string row = text.substr(start + 1, end == std::string::npos ? end : end - start - 1);
    size_t a = row.find(',');
    size_t b = a == std::string::npos ? a : row.find(',', a + 1);
    size_t c = b == std::string::npos ? b : row.find(',', b + 1);
    if (c != std::string::npos) {
      FieldInfo field;
      field.name = row.substr(0, a);
      field.type = row[a + 1];
      // atoi stops at the comma, so the length needs no cutting out.
      field.length = std::atoi(row.c_str() + b + 1);
      field.decimals = std::atoi(row.c_str() + c + 1);
      fields.push_back(field);
    }
    start = end;
  }
  return fields;
}

int ToolError(const std::string& message) {
  std::fflush(stdout);
  ProgressBar::MakeRoomForMessage();
  std::fprintf(stderr, "tarnwick: %s\n", message.c_str());
  return 1;
}

}  // namespace tarnwick::tool
