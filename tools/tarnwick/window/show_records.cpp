#include "window/show_records.h"

#include <cstdlib>

#include "table_tools/tool_engine.h"

namespace tarnwick::script {

namespace {

// The engine's status for a table that has no current record (an empty table, or one moved
// past its end).
constexpr int kNoCurrentRecord = -5;
// Its status when a move reached the end of the table.
constexpr int kAtEnd = 3;

constexpr char kUnitSeparator = '\x1F';
constexpr char kRecordSeparator = '\x1E';

int Status(EmbeddedHost& host) {
  return static_cast<int>(std::strtol(host.GlobalText("gDBErrorFlag").c_str(), nullptr, 10));
}

// The records of a batch read's answer: "*" before a deleted record's number, US before each
// value, RS after each record.
void ParseRecords(const std::string& answer, size_t fieldCount, std::vector<ShownRecord>* out) {
  for (size_t at = 0; at < answer.size();) {
    size_t end = answer.find(kRecordSeparator, at);
    if (end == std::string::npos) end = answer.size();
    ShownRecord record;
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
  ParseRecords(answer, shown->columns.size(), &shown->records);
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
