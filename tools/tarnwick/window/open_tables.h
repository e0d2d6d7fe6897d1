// The tables and indexes opened in the message window, learnt from the engine calls' answers
// (the engine has no command that names the file behind a table number), and what the window
// shows of them: .tables, .schema, .indexes, and the field names its completion offers. The
// engine is asked whether each is still open before it is shown; gDBErrorFlag and the current
// table are left as the user's last call left them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "embedding/embedded_host.h"
#include "script/interpreter.h"

namespace tarnwick::script {

class OpenTables : public RunObserver {
 public:
  explicit OpenTables(EmbeddedHost& host) : host_(host) {}

  void AfterEngineCall(int line, const std::vector<Value>& args, const Value& result) override;

  // Whether an engine call ran since the last ask.
  bool TakeCalled();

  void ListTables();
  void ShowSchema(int table);
  void ListIndexes(int table);

  // The names of the fields of every open table, each once, in table order.
  std::vector<std::string> FieldNames();

  // The current table's number; 0 when there is none. gDBErrorFlag is left as it was.
  int CurrentTable();

 private:
  bool Select(int table);
  void Forget(int table);

  EmbeddedHost& host_;
  bool called_ = false;
  std::map<int, std::string> tables_;
  std::map<int, std::map<int, std::string>> indexes_;
};

}  // namespace tarnwick::script
