#include "table_tools/import_batch.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tarnwick::tool {

namespace {

// The separators of the batch append's text: US between the values of a record, RS after it.
constexpr char kUnitSeparator = 0x1F;
constexpr char kRecordSeparator = 0x1E;

// A batch is appended once it holds this many lines or this much text...
constexpr size_t kBatchLines = 50000;
constexpr size_t kBatchBytes = 8 * 1024 * 1024;
// ... and never more record bytes than the engine writes in one durable step (4 MB), so that a
// batch is one step: all of it or none, its records numbered one after the other.
constexpr int64_t kStepRecordBytes = 4 * 1024 * 1024;

// The refusals that name one record of the batch: "CODE POSITION FIELD".
bool IsLineRefusal(int code) {
  return code == -630 || code == -620 || code == -340 || code == -4;
}

}  // namespace

ImportBatches::ImportBatches(ToolEngine& engine, std::vector<FieldInfo> columns, int recordLength,
                             std::string where)
    : engine_(engine), columns_(std::move(columns)), where_(std::move(where)) {
  for (const FieldInfo& field : columns_)
    names_ += (names_.empty() ? "" : ",") + field.name;
  const int64_t byRecords = kStepRecordBytes / (recordLength > 0 ? recordLength : 1);
  maxLines_ =
      static_cast<size_t>(byRecords) < kBatchLines ? static_cast<size_t>(byRecords) : kBatchLines;
  if (maxLines_ == 0) maxLines_ = 1;
}

bool ImportBatches::Add(ImportLine line) {
  if (failed_) {
    if (leftOutAfterStop_++ == 0) {
      ToolError(where_ + std::to_string(line.line) +
                ": not appended: the import stopped at the failed batch before it, and no line "
                "after it is appended either");
    }
    ++leftOut_;
    return false;
  }
  for (const std::string& value : line.values)
    pendingBytes_ += value.size() + 1;
  pending_.push_back(std::move(line));
  if (pending_.size() >= maxLines_ || pendingBytes_ >= kBatchBytes) return Submit();
  return true;
}

bool ImportBatches::Finish() {
  if (failed_) return false;
  return pending_.empty() || Submit();
}

std::string ImportBatches::BatchText() const {
  std::string text;
  text.reserve(pendingBytes_ + pending_.size());
  for (const ImportLine& line : pending_) {
    for (size_t c = 0; c < line.values.size(); ++c) {
      if (c > 0) text.push_back(kUnitSeparator);
      // A logical given as "?" (not known) stays blank, as a new record starts.
      if (columns_[c].type != 'L' || line.values[c] != "?") text += line.values[c];
    }
    text.push_back(kRecordSeparator);
  }
  return text;
}

bool ImportBatches::Submit() {
  while (!pending_.empty()) {
    const std::string answer =
        engine_.Call({CommandNumber(Command::kAppendRecords), names_, BatchText()});
    const int status = engine_.Status();
    if (status >= 0) {
      MarkDeleted();
      appended_ += static_cast<int64_t>(pending_.size());
      pending_.clear();
      pendingBytes_ = 0;
      return true;
    }
    if (!IsLineRefusal(status) || !ReportRefusal(answer)) {
      // Nothing of the batch is in the table: every line of it is reported, and the import
      // stops (a full disk fails the next batch as well).
      const std::string failure = engine_.Failure();
      for (const ImportLine& line : pending_) {
        ToolError(where_ + std::to_string(line.line) +
                  ": not appended: the engine failed: " + failure);
      }
      leftOut_ += static_cast<int64_t>(pending_.size());
      pending_.clear();
      pendingBytes_ = 0;
      failed_ = true;
      return false;
    }
  }
  pendingBytes_ = 0;
  return true;
}

bool ImportBatches::ReportRefusal(const std::string& answer) {
  // "CODE POSITION FIELD": the position from 1 in the batch.
  char* end = nullptr;
  const long code = std::strtol(answer.c_str(), &end, 10);
  const long position = std::strtol(end, &end, 10);
  if (code != engine_.Status() || position < 1 || position > static_cast<long>(pending_.size()))
    return false;
  std::string field = *end == ' ' ? std::string(end + 1) : std::string();
  const ImportLine& line = pending_[static_cast<size_t>(position - 1)];
  std::string reason;
  if (code == -340) {
    reason = "its key is in a unique index already";
  } else {
    for (size_t c = 0; c < columns_.size(); ++c) {
      if (columns_[c].name != field) continue;
      std::string misfit = Misfit(columns_[c], line.values[c]);
      reason =
          "the value for " + field + " " + (misfit.empty() ? "does not fit the field" : misfit);
    }
    if (reason.empty()) reason = "the engine refused it: " + engine_.Failure();
  }
  ToolError(where_ + std::to_string(line.line) + ": " + reason + "; line left out");
  for (size_t k = static_cast<size_t>(position - 1); k < pending_.size(); ++k) {
    if (k + 1 < pending_.size()) pending_[k] = std::move(pending_[k + 1]);
  }
  pending_.pop_back();
  ++leftOut_;
  return true;
}

void ImportBatches::MarkDeleted() {
  // The batch was one durable step: its records are the last ones, the current one last.
  const int64_t last = std::atoll(engine_.Call({CommandNumber(Command::kCurrentRecord)}).c_str());
  const int64_t first = last - static_cast<int64_t>(pending_.size()) + 1;
  for (size_t k = 0; k < pending_.size(); ++k) {
    if (!pending_[k].deleted) continue;
    const std::string record = std::to_string(first + static_cast<int64_t>(k));
    engine_.Call({CommandNumber(Command::kDeleteRange), record, record});
  }
}

}  // namespace tarnwick::tool
