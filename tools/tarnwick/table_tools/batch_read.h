// The records of the engine's batch read (command 1001) as the tools take them apart: "*"
// before a deleted record's number, US before each value, RS after each record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::tool {

struct BatchRecord {
  int64_t number = 0;
  bool deleted = false;
  std::vector<std::string> values;  // one per field asked for, as the engine answered them
};

// Appends the records of `answer` to *out; each gets `fieldCount` values (missing ones blank).
void ParseBatchRecords(const std::string& answer, size_t fieldCount, std::vector<BatchRecord>* out);

}  // namespace tarnwick::tool
