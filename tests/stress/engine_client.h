// One engine in this process, reached through the C embedding interface (the plug-in found next
// to the program), and the handful of calls the stress roles make with it. Every call answers
// its result text and the status the engine left in gDBErrorFlag.
#pragma once

#include <initializer_list>
#include <string>

#include "tarnwick/tarnwick.h"

namespace tarnwick::stress {

struct Answer {
  std::string text;
  int status = 0;  // gDBErrorFlag after the call
};

class Engine {
 public:
  Engine();  // opens a host and starts its engine; ok() tells whether both worked
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  bool ok() const { return host_ != nullptr; }
  const std::string& error() const { return error_; }

  Answer Call(std::initializer_list<std::string> args);

  // The record text of command 30 for the stress schema (ID, PAYLOAD, AMOUNT), the values
  // derived from `id` (record_values.h).
  static std::string RecordText(const std::string& id);

  int OpenTable(const std::string& path) { return Call({"3", path}).status; }
  int OpenTableReadOnly(const std::string& path) { return Call({"51", path}).status; }
  int OpenIndex(const std::string& path) { return Call({"7", path}).status; }
  int OpenIndexReadOnly(const std::string& path) { return Call({"52", path}).status; }
  int CloseAll() { return Call({"6"}).status; }
  // Appends a record with the values of `id`. An append needs a current record unless the
  // table is empty, and a table opened empty has none once another program has appended: then
  // record 1 is read and the append made again.
  int Append(const std::string& id);
  // Appends by writing record count + 1 by its number (a write past the end is an append). Only
  // for a single appender: another program's append between the count and the write would be
  // overwritten.
  int AppendPastTheEnd(const std::string& id);
  // Appends batch `batch` (record_values.h) in one command 1000; 0 when the engine answered
  // that it appended every record, else its status (-1 for a wrong count).
  int AppendBatch(const std::string& batch);
  // Goes to record n, then rewrites it with the values of `id`; the status of the first of the
  // two calls that fails, else 0.
  int Rewrite(int n, const std::string& id);
  // Goes to record n, then writes its memo; the number of bytes written, or a failing status.
  int WriteMemo(int n, const std::string& text);
  int Field(const char* name, std::string* value);

 private:
  TwHost* host_ = nullptr;
  std::string error_;
};

}  // namespace tarnwick::stress
