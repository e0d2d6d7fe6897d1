#include "window/show_records.h"

#include <cstdlib>

#include "table_tools/batch_read.h"
#include "table_tools/tool_engine.h"

namespace tarnwick::script {

namespace {

// The engine's status for a table that has no current record (an empty table, or one moved
// past its end).
constexpr int kNoCurrentRecord = -5;
// Its status when a move reached the end of the table.
constexpr int kAtEnd = 3;

int Status(EmbeddedHost& host) {
  return static_cast<int>(std::strtol(host.GlobalText("gDBErrorFlag").c_str(), nullptr, 10));
}

}  // namespace

bool ReadShownRecords(EmbeddedHost& host, int count, bool fromCurrent, ShownRecords* shown,
                      int* status) {
  for (const tool::FieldInfo& field : tool::ParseStructure(host.Call({"29"}))) {
    shown->columns.push_back({field.name, field.type});
  }
  *status = Status(host);
  if (*status < 0) return false;
  const std::string steps = std::to_string(count);
  std::string answer = host.Call({"1001", steps, "", fromCurrent ? "+" : ""});
  *status = Status(host);
  if (*status == kNoCurrentRecord) {
    host.Call({"11"});
    *status = Status(host);
    if (*status == kAtEnd) {
      shown->atEnd = true;
      return true;
    }
    if (*status < 0) return false;
    answer = host.Call({"1001", steps, "", "+"});
    *status = Status(host);
  }
  tool::ParseBatchRecords(answer, shown->columns.size(), &shown->records);
  // A blank date comes as its eight blanks; shown, it is no value at all.
  for (ShownRecord& record : shown->records) {
    for (size_t i = 0; i < shown->columns.size(); ++i) {
      std::string& value = record.values[i];
      if (shown->columns[i].type == 'D' && value.find_first_not_of(' ') == std::string::npos) {
        value.clear();
      }
    }
  }
  shown->atEnd = *status == kAtEnd;
  return *status >= 0;
}

}  // namespace tarnwick::script
