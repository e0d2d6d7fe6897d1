// The writing operations that the kill and power-loss scenarios interrupt, each described once:
// the worker role that runs it, the table it starts from, what a finished one leaves, and what
// the table may hold once it was cut short at any point (the model its judge checks).
#pragma once

#include <string>
#include <vector>

#include "figures.h"
#include "scenario_support.h"
#include "table_model.h"

namespace tarnwick::stress {

// The records of the table the looping operations (append, rewrite, memo, batch) start from.
inline constexpr int kLoopTableRecords = 100;

struct Operation {
  std::string name;
  std::string role;
  std::string logOp;  // the op name the role logs
  bool once = false;
  std::vector<TemplateRecord> before;  // the template
  std::vector<TemplateRecord> after;   // what a finished single operation leaves
  Params params;
  int removeFirst = 0;
  int removeLast = 0;
  bool withAppender = false;       // another program appends throughout
  bool appenderPastTheEnd = true;  // it appends by record number (alone in appending)
  int memoVersions = 0;            // each template record's memo written this many times first
  int minTrials = 0;               // at least this many trials, whatever --trials says
};

// The operation of a kill scenario's name ("pack", "pack+append", ...); single operations work
// on a table of o.bigTable records.
Operation DescribeOperation(const std::string& fullName, const Options& o);

// What the table may hold after the operation's worker logged `ledger` and was cut short.
TableModel ModelForOperation(const Operation& op, const Ledger& ledger);

// For a single operation: the template's records in the table are exactly the table before or
// the table after (appended records, which the model checks, left out); only after when it was
// acknowledged. False, with the finding counted as partial, when not.
bool CheckBeforeOrAfter(const Operation& op, const TableImage& image, bool operationDone,
                        const std::string& label, Figures& figures);

}  // namespace tarnwick::stress
