/*
 * Turns one read of a table through engine calls into a tab-separated text file, loads that file
 * back into a struct, and weighs the struct against a model of what the table should hold. The
 * writer visits the records by number first, then walks the table, then seeks the IDs it
 * collected, so the first pass is the yardstick for the other two. The parser picks the meaning of
 * a line by its first field and leaves the struct's defaults where a line is absent. The judge
 * refuses a report without its end line before it compares anything.
 */
#include "read_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "record_values.h"
#include "text_files.h"

namespace tarnwick::stress {

namespace {

// The one status that may end a walk; JudgeReadReport counts any other as a failure.
constexpr int kEndOfTable = 3;

// Strips blanks from both ends: "  ab " starts at 2 and ends at 3, so two characters are kept. A
// text of blanks alone gives "".
std::string Trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

std::string Field(Engine& engine, const char* name) {
  std::string value;
  engine.Field(name, &value);
  return Trimmed(value);
}

}  // namespace

std::vector<std::string> WriteReadReport(Engine& engine, int index, const std::string& path) {
  ReportFile report(path);
  std::vector<std::string> ids;
  if (index > 0) engine.Call({"9", std::to_string(index)});
  const int count = engine.Call({"19"}).status;
  report.Line("count\t%d", count);
  for (int n = 1; n <= count; ++n) {
    const int status = engine.Call({"10", std::to_string(n)}).status;
    if (status != 0) {
      report.Line("norec\t%d\t%d", n, status);
      // The empty entry holds the place of the unread record, so that ids[n - 1] stays record n
      // for the seeks below.
      ids.emplace_back();
      continue;
    }
    const std::string id = Field(engine, "ID");
    const std::string payload = Field(engine, "PAYLOAD");
    const std::string amount = Field(engine, "AMOUNT");
    const bool deleted = engine.Call({"20", std::to_string(n)}).text == "Y";
    report.Line("rec\t%d\t%c\t%s\t%s\t%s", n, deleted ? '*' : ' ', id.c_str(), payload.c_str(),
                amount.c_str());
    ids.push_back(id);
  }
  int status = engine.Call({"11"}).status;
  // The first status other than 0 ends the walk and is reported as it stands, so an error halfway
  // can be told from the end of the table.
  while (status == 0) {
    report.Line("walk\t%s", Field(engine, "ID").c_str());
    status = engine.Call({"14", "1"}).status;
  }
  report.Line("walkend\t%d", status);
  if (index <= 0) {
    report.Line("noindex");
    report.Line("end");
    return ids;
  }
  long seeks = 0;
  long misses = 0;
  for (int n = 1; n <= static_cast<int>(ids.size()); ++n) {
    const std::string& id = ids[static_cast<size_t>(n - 1)];
    if (id.empty()) continue;
    ++seeks;
    const int found = engine.Call({"13", PaddedKey(id)}).status;
    const std::string at = found == 0 ? engine.Call({"21"}).text : "-";
    // A hit needs all three: status 0, the same record number and the same ID read back. After a
    // failed seek the test stops at its first part, so no field is read from whatever record is
    // current.
    if (found != 0 || at != std::to_string(n) || Field(engine, "ID") != id) {
      ++misses;
      report.Line("miss\t%d\t%s\t%d\t%s", n, id.c_str(), found, at.c_str());
    }
  }
  report.Line("seeks\t%ld\t%ld", seeks, misses);
  report.Line("verify\t%d", engine.Call({"34", std::to_string(index)}).status);
  // Has to stay the last line written: its presence is what tells the parser that the read ran to
  // its end.
  report.Line("end");
  return ids;
}

ReadReport ParseReadReport(const std::string& path) {
  ReadReport report;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> parts = SplitText(line, '\t', true);
    if (parts.empty()) continue;
    const std::string& key = parts[0];
    // A field the line lacks counts as 0, as does one that does not start with a number.
    auto number = [&](size_t i) {
      return i < parts.size() ? std::strtol(parts[i].c_str(), nullptr, 10) : 0L;
    };
    if (key == "count") {
      report.count = static_cast<int>(number(1));
    } else if (key == "rec" && parts.size() >= 4) {
      ImageRecord record;
      record.flag = parts[2].empty() ? '?' : parts[2][0];
      record.id = parts[3];
      record.payload = parts.size() > 4 ? parts[4] : "";
      record.amount = parts.size() > 5 ? parts[5] : "";
      report.records.push_back(std::move(record));
    } else if (key == "norec") {
      report.failedGoes.push_back("record " + parts[1] + ": " + (parts.size() > 2 ? parts[2] : ""));
    } else if (key == "walk") {
      report.walk.push_back(parts.size() > 1 ? parts[1] : "");
    } else if (key == "walkend") {
      report.walkEnd = static_cast<int>(number(1));
    } else if (key == "miss") {
      // Keeps three samples at most; the full count comes from the "seeks" line. Cutting five
      // characters drops "miss" and its tab.
      if (report.missSamples.size() < 3) report.missSamples.push_back(line.substr(5));
    } else if (key == "seeks") {
      report.seeks = number(1);
      report.misses = number(2);
    } else if (key == "verify") {
      report.verify = static_cast<int>(number(1));
    } else if (key == "noindex") {
      report.indexed = false;
    } else if (key == "end") {
      report.complete = true;
    }
  }
  return report;
}

bool JudgeReadReport(const ReadReport& report, const TableModel& model, const std::string& who,
                     Figures& figures) {
  bool clean = true;
  // Counts one failure, notes it under the reader's name and marks the whole report as not clean.
  auto verifyFailure = [&](const std::string& kind, const std::string& sample) {
    ++figures.verifyFailures;
    figures.Note(kind, who + ": " + sample);
    clean = false;
  };
  // Stops here because a report cut short would make the records it never reached look lost.
  if (!report.complete) {
    verifyFailure("read report incomplete", "the reader wrote no end line");
    return false;
  }
  // These records have no entry in report.records, so the model check below does not see what they
  // hold.
  for (const std::string& failed : report.failedGoes) {
    ++figures.errors;
    figures.Note("go-to failed", who + ": " + failed);
    clean = false;
  }
  TableImage image;
  image.records = report.records;
  // Both counts come from the list itself, so they agree with it and the check turns on the
  // records alone.
  image.headerCount = image.wholeRecords = static_cast<int32_t>(report.records.size());
  const Findings findings = CheckAgainstModel(image, "", model);
  figures.lost += findings.lost;
  figures.duplicated += findings.duplicated;
  figures.garbage += findings.garbage;
  figures.partial += findings.partial;
  for (const auto& [kind, sample] : findings.details)
    figures.Note(kind, who + ": " + sample);
  clean = clean && findings.Clean();

  // The index holds every record (deleted ones too) once: its walk is the records' IDs. Without
  // one the walk is the records in order.
  std::vector<std::string> ids;
  for (const ImageRecord& r : report.records)
    ids.push_back(r.id);
  std::vector<std::string> walked = report.walk;
  // Sorting both sides ignores the order of the walk but not the number of copies: a walk of r1,
  // r10, r2 matches records r1, r2, r10, while a key walked twice still differs.
  if (report.indexed) {
    std::sort(ids.begin(), ids.end());
    std::sort(walked.begin(), walked.end());
  }
  if (walked != ids) {
    verifyFailure(
        report.indexed ? "index walk differs from the records" : "walk differs from the records",
        std::to_string(report.walk.size()) + " keys walked, " + std::to_string(ids.size()) +
            " records");
  }
  if (report.walkEnd != kEndOfTable) {
    verifyFailure("index walk ended by an error",
                  "skip answered " + std::to_string(report.walkEnd));
  }
  if (report.misses > 0) {
    verifyFailure("seek misses", std::to_string(report.misses) + " of " +
                                     std::to_string(report.seeks) + " IDs, e.g. record " +
                                     (report.missSamples.empty() ? "?" : report.missSamples[0]));
  }
  // Without an index no verify line is written and report.verify keeps its default of 1, which
  // must not count as a failure.
  if (report.indexed && report.verify != 0) {
    verifyFailure("verify " + std::to_string(report.verify),
                  "verify answered " + std::to_string(report.verify));
  }
  return clean;
}

}  // namespace tarnwick::stress
