#include "operation_model.h"

#include <algorithm>
#include <set>

namespace tarnwick::stress {

Operation DescribeOperation(const std::string& fullName, const Options& o) {
  Operation op;
  op.name = fullName;
  const std::string companion = "+append";
  const bool withAppender =
      fullName.size() > companion.size() &&
      fullName.compare(fullName.size() - companion.size(), companion.size(), companion) == 0;
  const std::string name =
      withAppender ? fullName.substr(0, fullName.size() - companion.size()) : fullName;
  op.withAppender = withAppender;
  op.params["index"] = std::string("1");
  if (name == "batch") {
    // Batch appends while the appender appends records one at a time beside them.
    op.role = "batch-append";
    op.logOp = "batch";
    op.before = NumberedRecords(kLoopTableRecords);
    op.appenderPastTheEnd = false;
    return op;
  }
  if (name == "append" || name == "rewrite" || name == "memo") {
    op.role = name;
    op.logOp = name;
    op.before = NumberedRecords(kLoopTableRecords);
    op.params["first"] = std::string("1");
    op.params["last"] = std::to_string(kLoopTableRecords);
    return op;
  }
  op.once = true;
  if (name == "pack") {
    op.role = op.logOp = "pack";
    op.before = NumberedRecords(o.bigTable, 3);
    for (const TemplateRecord& r : op.before) {
      if (r.flag == ' ') op.after.push_back(r);
    }
  } else if (name == "compact") {
    // Every record's memo written three times (every third record marked deleted, whose memo a
    // compaction keeps): the memo file holds about twice as much garbage as memos. The kills
    // land inside the copy, the pointer rewrite, the rename and the journal's deletion.
    op.role = op.logOp = "compact";
    op.before = NumberedRecords(o.bigTable, 3);
    op.after = op.before;
    op.memoVersions = 3;
    op.minTrials = 50;
  } else if (name == "remove") {
    op.role = op.logOp = "remove";
    op.before = NumberedRecords(o.bigTable);
    op.removeFirst = o.bigTable / 4;
    op.removeLast = o.bigTable / 2;
    op.params["first"] = std::to_string(op.removeFirst);
    op.params["last"] = std::to_string(op.removeLast);
    for (int i = 0; i < o.bigTable; ++i) {
      if (i + 1 < op.removeFirst || i + 1 > op.removeLast)
        op.after.push_back(op.before[static_cast<size_t>(i)]);
    }
  } else {  // build, rebuild: the table stays as it is
    op.role = "build";
    op.logOp = "build";
    op.params["mode"] = name == "rebuild" ? "rebuild" : "create";
    op.before = NumberedRecords(o.bigTable, 5);
    op.after = op.before;
  }
  return op;
}

// What the table may hold after a trial whose worker logged `ledger`.
TableModel ModelForOperation(const Operation& op, const Ledger& ledger) {
  TableModel model = TableModel::FromTemplate(op.before);
  // A compaction changes no memo: every record reads its last version, done or not.
  for (auto& [base, expect] : model.records) {
    if (op.memoVersions > 0) expect.minMemo = expect.maxMemo = op.memoVersions;
  }
  if (!op.once) {
    model.AddAppends(ledger);
    model.AddBatches(ledger);
    model.ApplyVersions(ledger);
    return model;
  }
  const bool acked = ledger.Acks(op.logOp) > 0;
  std::vector<std::string> removed;
  for (size_t i = 0; i < op.before.size(); ++i) {
    const bool goes = op.logOp == "pack"     ? op.before[i].flag != ' '
                      : op.logOp == "remove" ? static_cast<int>(i) + 1 >= op.removeFirst &&
                                                   static_cast<int>(i) + 1 <= op.removeLast
                                             : false;
    if (!goes) continue;
    Expect& e = model.records[op.before[i].id];
    e.presence = acked ? Expect::kForbidden : Expect::kOptional;
    removed.push_back(op.before[i].id);
  }
  if (!acked && !removed.empty()) model.allOrNone.push_back(std::move(removed));
  return model;
}

bool CheckBeforeOrAfter(const Operation& op, const TableImage& image, bool operationDone,
                        const std::string& label, Figures& figures) {
  TableImage ours = image;
  std::set<std::string> templateIds;
  for (const TemplateRecord& r : op.before)
    templateIds.insert(r.id);
  ours.records.erase(
      std::remove_if(ours.records.begin(), ours.records.end(),
                     [&](const ImageRecord& r) { return templateIds.count(r.id) == 0; }),
      ours.records.end());
  const bool asAfter = HoldsExactly(ours, op.after);
  const bool asBefore = HoldsExactly(ours, op.before);
  if (asAfter || (!operationDone && asBefore)) return true;
  ++figures.partial;
  figures.Note("table neither before nor after", label + ": " +
                                                     std::to_string(image.records.size()) +
                                                     " records, not the table before or after");
  return false;
}

}  // namespace tarnwick::stress
