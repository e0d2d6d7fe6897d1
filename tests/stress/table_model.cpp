/*
 * Turns starting records and worker ledgers into a range of acceptable states per record, then
 * measures a table image against it. A model starts from the template, takes in the appends and
 * batches, and is widened last by the logged rewrites and memo writes. The check first sorts the
 * image's records by base name, setting aside those it cannot identify or whose fields disagree,
 * and then goes through the model's expectations. Each deviation raises one of four counters and
 * leaves a sample text.
 */
#include "table_model.h"

#include <algorithm>

#include "record_values.h"

namespace tarnwick::stress {

namespace {

// The counter passed in is a member of the same findings, so the figure and its sample are
// recorded together.
void Add(Findings& findings, long& counter, const std::string& kind, const std::string& sample) {
  ++counter;
  findings.details.emplace_back(kind, sample);
}

bool FlagAllowed(char expected, char found) {
  if (expected == '?') return found == ' ' || found == '*';
  return expected == found;
}

// Unexpected flags are shown as numbers because the byte may not be printable.
std::string Shown(char flag) {
  return flag == ' ' ? "live" : flag == '*' ? "deleted" : "flag " + std::to_string(int(flag));
}

// A version found against the range the logs allow: below it an acknowledged write is lost,
// above it the version was never written.
void CheckVersion(Findings& findings, const std::string& base, const std::string& write,
                  const std::string& what, long found, long least, long most) {
  // With a range of 3 to 5, a found 2 is a lost write, a 6 is garbage, and 3, 4 or 5 passes
  // without a finding.
  if (found < least) {
    Add(findings, findings.lost, "acknowledged " + write + " lost",
        base + " holds " + what + " " + std::to_string(found) + ", acknowledged " +
            std::to_string(least));
  } else if (found > most) {
    Add(findings, findings.garbage, what + " never written",
        base + " holds " + what + " " + std::to_string(found));
  }
}

}  // namespace

TableModel TableModel::FromTemplate(const std::vector<TemplateRecord>& records) {
  TableModel model;
  for (const TemplateRecord& r : records) {
    std::string base;
    int version = 0;
    SplitId(r.id, &base, &version);
    // Keyed by base name, without the version: a rewrite changes the version part of an ID but
    // must still lead to the same entry.
    Expect& e = model.records[base];
    // The range begins as the single version in the starting ID; ApplyVersions opens it up.
    e.minVersion = e.maxVersion = version;
    e.flag = r.flag;
  }
  return model;
}

void TableModel::AddAppends(const Ledger& ledger, const std::string& op) {
  auto appends = ledger.ops.find(op);
  if (appends == ledger.ops.end()) return;
  for (const auto& [base, entry] : appends->second) {
    if (entry.attempted < 0 && entry.acks == 0) continue;  // failed before its attempt line
    Expect& e = records[base];
    // One acknowledgement is enough to demand the record. With only an attempt, both its presence
    // and its absence are accepted.
    e.presence = entry.acks > 0 ? Expect::kRequired : Expect::kOptional;
    e.flag = ' ';
  }
}

// Call this before ApplyVersions: it assigns the memo range outright and would discard a range
// already widened.
void TableModel::AddBatches(const Ledger& ledger) {
  auto batches = ledger.ops.find("batch");
  if (batches == ledger.ops.end()) return;
  for (const auto& [batch, entry] : batches->second) {
    if (entry.attempted < 0 && entry.acks == 0) continue;
    std::vector<std::string> group;
    for (int k = 1; k <= kBatchRecords; ++k) {
      const std::string base = BatchRecordBase(batch, k);
      Expect& e = records[base];
      e.presence = entry.acks > 0 ? Expect::kRequired : Expect::kOptional;
      // Whether a batch record carries a memo follows from its position alone, so both ends of the
      // range are equal.
      e.minMemo = e.maxMemo = BatchRecordHasMemo(k) ? 1 : 0;
      group.push_back(base);
    }
    // An acknowledged batch needs no group, since each of its records is already required on its
    // own.
    if (entry.acks == 0) allOrNone.push_back(std::move(group));
  }
}

void TableModel::ApplyVersions(const Ledger& ledger) {
  // The acknowledged version is the least the record may hold, the attempted one the most.
  auto widen = [&](const std::string& op, long Expect::*least, long Expect::*most) {
    auto writes = ledger.ops.find(op);
    if (writes == ledger.ops.end()) return;
    for (const auto& [base, entry] : writes->second) {
      Expect& e = records[base];
      // Taking the maximum means a ledger can only raise either end. A record at 0 to 0 with
      // version 3 acknowledged and 4 attempted becomes 3 to 4.
      e.*least = std::max(e.*least, entry.acked);
      e.*most = std::max(e.*most, entry.attempted);
    }
  };
  widen("rewrite", &Expect::minVersion, &Expect::maxVersion);
  widen("memo", &Expect::minMemo, &Expect::maxMemo);
}

Findings CheckAgainstModel(const TableImage& image, const std::string& dir,
                           const TableModel& model) {
  Findings findings;
  // Only records that pass both checks below are entered here. A torn or unknown one therefore
  // counts as absent later, so a required record found torn is reported as garbage and also as
  // lost.
  std::map<std::string, std::vector<size_t>> found;  // base -> record indexes
  for (size_t i = 0; i < image.records.size(); ++i) {
    const ImageRecord& r = image.records[i];
    // Samples number records from 1, while the indexes kept in the map start at 0.
    const std::string where = "record " + std::to_string(i + 1);
    std::string base;
    int version = 0;
    if (!SplitId(r.id, &base, &version) || model.records.count(base) == 0) {
      bool zero = std::all_of(r.id.begin(), r.id.end(), [](char c) { return c == '\0'; });
      Add(findings, findings.garbage,
          r.id.empty() || zero ? "blank or zero record" : "unknown record",
          where + ": ID '" + r.id + "', flag " + std::to_string(int(r.flag)));
      continue;
    }
    // Both fields are functions of the full ID, so bytes mixed from two different writes show up
    // as a mismatch.
    if (r.payload != PayloadFor(r.id) || r.amount != AmountFor(r.id)) {
      Add(findings, findings.garbage, "torn record",
          where + ": ID '" + r.id + "' with payload '" + r.payload + "', amount '" + r.amount +
              "'");
      continue;
    }
    found[base].push_back(i);
  }

  for (const auto& [base, e] : model.records) {
    auto it = found.find(base);
    const size_t copies = it == found.end() ? 0 : it->second.size();
    if (copies > 1) {
      // Three copies add 2 to the counter but leave one sample, naming the first two. The checks
      // below then look at the first copy only.
      findings.duplicated += static_cast<long>(copies - 1);
      findings.details.emplace_back("duplicated record",
                                    base + " held by records " + std::to_string(it->second[0] + 1) +
                                        " and " + std::to_string(it->second[1] + 1));
    }
    if (copies == 0) {
      if (e.presence == Expect::kRequired)
        Add(findings, findings.lost, "record lost", base + " absent");
      continue;
    }
    // Presence is settled before the contents: versions, flag and memo of a record that should be
    // gone are not examined.
    if (e.presence == Expect::kForbidden) {
      Add(findings, findings.partial, "removed record still present",
          base + " at record " + std::to_string(it->second[0] + 1));
      continue;
    }
    const ImageRecord& r = image.records[it->second[0]];
    std::string ignored;
    int version = 0;
    SplitId(r.id, &ignored, &version);
    CheckVersion(findings, base, "rewrite", "version", version, e.minVersion, e.maxVersion);
    if (!FlagAllowed(e.flag, r.flag)) {
      // A valid but wrong mark means an acknowledged deletion or recall did not last; any other
      // byte is garbage.
      long& counter = (r.flag == ' ' || r.flag == '*') ? findings.lost : findings.garbage;
      Add(findings, counter, "deletion mark wrong",
          base + " is " + Shown(r.flag) + ", expected " +
              (e.flag == '?' ? "either" : Shown(e.flag)));
    }
    std::string memo;
    std::string problem;
    if (!ReadMemoText(dir, r.memoField, &memo, &problem)) {
      // If a memo write was acknowledged, the unreadable memo is a loss. If none was, nothing
      // promised is missing and it counts as garbage. The same choice is made for a damaged memo
      // below.
      Add(findings, e.minMemo > 0 ? findings.lost : findings.garbage, "memo unreadable",
          base + ": " + problem);
      continue;
    }
    const int memoVersion = MemoVersion(base, memo);
    if (memoVersion < 0) {
      Add(findings, e.minMemo > 0 ? findings.lost : findings.garbage, "memo damaged",
          base + ": memo begins '" + memo.substr(0, 24) + "' (" + std::to_string(memo.size()) +
              " bytes)");
    } else {
      CheckVersion(findings, base, "memo", "memo version", memoVersion, e.minMemo, e.maxMemo);
    }
  }

  for (const std::vector<std::string>& group : model.allOrNone) {
    // Counts bases, not copies, so a duplicated record cannot make up for a missing one. For a
    // group of 5, 0 or 5 present is fine and 1 to 4 is a half-done operation.
    size_t present = 0;
    for (const std::string& base : group)
      present += found.count(base);
    if (present != 0 && present != group.size()) {
      Add(findings, findings.partial, "pack, removal or batch half done",
          std::to_string(present) + " of " + std::to_string(group.size()) +
              " records it removes or appends are present");
    }
  }
  return findings;
}

// Compares flags and IDs only; payloads, amounts and memos are left to CheckAgainstModel.
bool HoldsExactly(const TableImage& image, const std::vector<TemplateRecord>& records) {
  if (image.records.size() != records.size()) return false;
  for (size_t i = 0; i < records.size(); ++i) {
    if (image.records[i].flag != records[i].flag || image.records[i].id != records[i].id)
      return false;
  }
  return true;
}

}  // namespace tarnwick::stress
