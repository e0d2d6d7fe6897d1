/*
 * Generates the data set, the lookups and the updates together with the figures the checks compare
 * against, maps workload numbers to display names, and decides whether an AGE read through a NAME
 * is acceptable.
 */
#include "workload_runner.h"

#include <algorithm>

namespace tarnwick {

const char* WorkloadName(int workload) {
  static constexpr const char* kNames[kWorkloadCount] = {
      "W1 append",        "W2 build-index", "W3 append-indexed", "W4 seek",       "W5 ordered scan",
      "W6 filtered scan", "W7 update",      "W8 bulk load",      "W8 bulk+index", "W9 batch scan",
  };
  return workload >= 0 && workload < kWorkloadCount ? kNames[workload] : "?";
}

WorkloadInputs WorkloadInputs::Make(int32_t records, int32_t lookups) {
  WorkloadInputs inputs;
  inputs.records = records;
  inputs.dataset = MakeDataset(records);
  inputs.seekRecords = MakeSeekRecords(records, lookups);
  inputs.updates = MakeUpdates(records, lookups);
  inputs.expectedFilterCount = FilterCount(inputs.dataset);
  inputs.expectedAgeSumAfterUpdates = AgeSumAfterUpdates(inputs.dataset, inputs.updates);
  for (const DatasetRecord& record : inputs.dataset)
    inputs.agesByName[record.name].push_back(record.age);
  return inputs;
}

bool WorkloadInputs::AgeMatchesLookup(size_t lookup, int32_t age) const {
  if (lookup >= seekRecords.size()) return false;
  // Record numbers start at 1 and the vector at 0, so record 1 is dataset[0].
  const DatasetRecord& record = dataset[static_cast<size_t>(seekRecords[lookup]) - 1];
  const auto found = agesByName.find(record.name);
  if (found == agesByName.end()) return false;
  // Several records may share a NAME: if one NAME carries ages 30 and 41, either value passes.
  return std::find(found->second.begin(), found->second.end(), age) != found->second.end();
}

}  // namespace tarnwick
