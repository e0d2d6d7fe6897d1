// What a stress table may hold after a scenario, built from the starting records and the
// workers' logs, and the comparison of a table image against it.
//
// Each logical record (by base name) is required (exactly once), optional (at most once: an
// operation whose outcome is unknown) or forbidden (removed by an acknowledged pack or
// removal); its ID version and memo version must lie between the last acknowledged and the last
// attempted ones. Groups of records must be all present or all absent: the deleted records of
// a pack whose outcome is unknown, which either happened or did not, and the records of a batch
// append whose outcome is unknown.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ack_log.h"
#include "table_image.h"

namespace tarnwick::stress {

struct Expect {
  enum Presence { kRequired, kOptional, kForbidden } presence = kRequired;
  long minVersion = 0;
  long maxVersion = 0;
  long minMemo = 0;  // memo versions; 0 is the empty memo
  long maxMemo = 0;
  char flag = ' ';  // ' ' live, '*' deleted, '?' either
};

struct TableModel {
  std::map<std::string, Expect> records;            // by base
  std::vector<std::vector<std::string>> allOrNone;  // groups of bases

  // Every template record required as written (version 0, no memo, its flag).
  static TableModel FromTemplate(const std::vector<TemplateRecord>& records);
  // Appends of `op` in the ledger: acknowledged ones required live, attempted ones optional.
  void AddAppends(const Ledger& ledger, const std::string& op = "append");
  // Batch appends in the ledger: the records of an acknowledged batch required live (every
  // third with memo version 1), those of a batch only attempted all present or all absent.
  void AddBatches(const Ledger& ledger);
  // Rewrites and memo writes in the ledger widen the version ranges of their records.
  void ApplyVersions(const Ledger& ledger);
};

struct Findings {
  long lost = 0;
  long duplicated = 0;
  long garbage = 0;
  long partial = 0;
  std::vector<std::pair<std::string, std::string>> details;  // kind, sample

  bool Clean() const { return lost == 0 && duplicated == 0 && garbage == 0 && partial == 0; }
};

// Compares the records of `image` (the memo file read from `dir`) with the model.
Findings CheckAgainstModel(const TableImage& image, const std::string& dir,
                           const TableModel& model);

// Whether the table holds exactly these records, in this order, with these flags.
bool HoldsExactly(const TableImage& image, const std::vector<TemplateRecord>& records);

}  // namespace tarnwick::stress
