// The end of every trial: a fresh process opens the table and its indexes (inspector.h), then
// the harness reads the files itself and compares them with what the workers acknowledged
// (table_model.h). Everything found is added to the scenario's figures.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"
#include "figures.h"
#include "table_image.h"
#include "table_model.h"

namespace tarnwick::stress {

struct TrialPlace {
  std::string dataDir;               // the table's folder
  std::string workDir;               // logs and reports of the trial
  std::vector<std::string> indexes;  // must open and verify; the first is the ID index
  int timeoutMs = 60000;
  std::string label;  // names the trial in samples
};

// True when the trial is clean. The table as found goes to *image when it is not null.
bool JudgeTrial(const TrialPlace& place, const TableModel& model, Figures& figures,
                TableImage* image = nullptr);

// Adds the outcome of a worker's end: a crash or hang counts, a harness exit code breaks the
// scenario. True when the worker ended as expected (exit 0, or killed by the harness). `label`
// names the trial in the sample noted.
bool CountWorkerEnd(const ChildEnd& end, const std::string& what, Figures& figures,
                    const std::string& label = "");

}  // namespace tarnwick::stress
