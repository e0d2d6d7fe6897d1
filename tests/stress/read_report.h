// A whole read of the stress table by one program, made through the calls that may go without
// locks (go-to, seek, skip, top), written as a report, and the harness's judgement of it: every
// record by its number, the ID index walked from the top, every ID seeked, and the index
// verified. The table must be one without the memo field (a memo file open keeps every read
// under the locks).
//
// Report lines (fields separated by tabs): "count <n>", "rec <n> <flag> <ID> <PAYLOAD>
// <AMOUNT>", "norec <n> <status>", "walk <ID>", "walkend <status>", "miss <n> <ID> <status>
// <record found>", "seeks <done> <misses>", "verify <status>" (or "noindex"), "end".
#pragma once

#include <string>
#include <vector>

#include "engine_client.h"
#include "figures.h"
#include "table_image.h"
#include "table_model.h"

namespace tarnwick::stress {

// Reads the table through its open index `index` (an index number; 0: the table has none open,
// and the walk is in record order, with no seeks and no verify) and writes the report to `path`.
// Answers the IDs of the records read, in record order.
std::vector<std::string> WriteReadReport(Engine& engine, int index, const std::string& path);

struct ReadReport {
  bool complete = false;
  int count = -1;
  std::vector<ImageRecord> records;
  std::vector<std::string> walk;
  int walkEnd = 0;
  std::vector<std::string> failedGoes;  // "record n: status"
  long seeks = 0;
  long misses = 0;
  std::vector<std::string> missSamples;
  int verify = 1;
  bool indexed = true;  // false: the walk was in record order
};

ReadReport ParseReadReport(const std::string& path);

// Adds what the report shows against the model to the figures: lost, doubled, torn or unknown
// records, go-tos that failed, index walks or seeks that disagree with the records, a verify
// that did not answer 0. `who` names the reader in samples. True when clean.
bool JudgeReadReport(const ReadReport& report, const TableModel& model, const std::string& who,
                     Figures& figures);

}  // namespace tarnwick::stress
