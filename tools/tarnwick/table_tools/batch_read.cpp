#include "table_tools/batch_read.h"

#include <cstdlib>

namespace tarnwick::tool {

namespace {

constexpr char kUnitSeparator = '\x1F';
constexpr char kRecordSeparator = '\x1E';

}  // namespace

void ParseBatchRecords(const std::string& answer, size_t fieldCount,
                       std::vector<BatchRecord>* out) {
  for (size_t at = 0; at < answer.size();) {
    size_t end = answer.find(kRecordSeparator, at);
    if (end == std::string::npos) end = answer.size();
    BatchRecord record;
    if (answer[at] == '*') {
      record.deleted = true;
      ++at;
    }
    size_t cut = answer.find(kUnitSeparator, at);
    if (cut == std::string::npos || cut > end) cut = end;
    record.number = std::strtoll(answer.c_str() + at, nullptr, 10);
    while (cut < end) {
      size_t next = answer.find(kUnitSeparator, cut + 1);
      if (next == std::string::npos || next > end) next = end;
      record.values.push_back(answer.substr(cut + 1, next - cut - 1));
      cut = next;
    }
    record.values.resize(fieldCount);
    out->push_back(std::move(record));
    at = end + 1;
  }
}

}  // namespace tarnwick::tool
