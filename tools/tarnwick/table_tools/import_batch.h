// The records of tarnwick import on their way to the table: lines gathered into batches and
// appended through the engine's batch append (command 1000), each batch in one durable step,
// so that a batch is in the table whole or not at all. A line whose value the engine refuses is
// reported and left out, and the rest of its batch goes in; a batch that fails otherwise (a
// full disk) is reported line by line as not appended, and the import stops there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "table_tools/field_fit.h"
#include "table_tools/tool_engine.h"

namespace tarnwick::tool {

// One line of the CSV file as the table takes it.
struct ImportLine {
  int64_t line = 0;                 // its line number in the CSV file
  std::vector<std::string> values;  // one per column field, in column order
  bool deleted = false;             // to be marked deleted once appended
};

class ImportBatches {
 public:
  // `columns` are the fields the values go to, in column order; `where` begins every message
  // ("FILE:").
  ImportBatches(ToolEngine& engine, std::vector<FieldInfo> columns, int recordLength,
                std::string where);

  // Adds a line; appends the batch when it is full. False once a batch has failed: the
  // lines after it are not appended either.
  bool Add(ImportLine line);
  // Appends what is left. False when a batch failed.
  bool Finish();

  int64_t appended() const { return appended_; }
  int64_t leftOut() const { return leftOut_; }
  // Counts a line left out before it reached a batch.
  void LeaveOut() { ++leftOut_; }

 private:
  bool Submit();
  std::string BatchText() const;
  // Reports line k of the batch as refused for the reason the engine answered; false when the
  // answer is no refusal of one line.
  bool ReportRefusal(const std::string& answer);
  void MarkDeleted();

  ToolEngine& engine_;
  std::vector<FieldInfo> columns_;
  std::string names_;  // argument 2: the column fields' names
  std::string where_;
  size_t maxLines_;
  std::vector<ImportLine> pending_;
  size_t pendingBytes_ = 0;
  bool failed_ = false;
  int64_t leftOutAfterStop_ = 0;
  int64_t appended_ = 0;
  int64_t leftOut_ = 0;
};

}  // namespace tarnwick::tool
