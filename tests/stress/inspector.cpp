/*
 * Checks a table from a separate process and brings the findings back as a struct. Inspect starts
 * a child that runs RunInspectRole, waits for it, then parses the lines the child wrote to the
 * report file. The two sides share only that text format, so a changed line must be changed in
 * both.
 */
#include "inspector.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine_client.h"
#include "record_values.h"
#include "table_image.h"
#include "text_files.h"

namespace tarnwick::stress {

int RunInspectRole(const Params& params) {
  const std::string dir = Param(params, "dir");
  ReportFile report(Param(params, "report"));
  Engine engine;
  if (!engine.ok()) {
    std::fprintf(stderr, "inspect: %s\n", engine.error().c_str());
    return 3;
  }
  const int table = engine.OpenTable(dir + "/" + kTableName);
  report.Line("open %d", table);
  if (table <= 0) {
    // A table that will not open still ends the report properly: complete becomes true, and open
    // carries the failure.
    report.Line("end");
    return 0;
  }
  const int count = engine.Call({"19"}).status;
  report.Line("count %d", count);

  int idIndex = 0;
  bool first = true;
  for (const std::string& name : SplitText(Param(params, "indexes"), ',')) {
    const int number = engine.OpenIndex(dir + "/" + name);
    // An index that did not open reports 1, so it cannot pass as verified.
    const int verify = number > 0 ? engine.Call({"34", std::to_string(number)}).status : 1;
    report.Line("index %s %d %d", name.c_str(), number, verify);
    // Only the first name can supply the ID index. If it fails to open, the seek pass is skipped
    // and no "seeks" line is written.
    if (first && number > 0) idIndex = number;
    first = false;
  }

  if (idIndex > 0) {
    engine.Call({"9", std::to_string(idIndex)});
    long seeks = 0;
    long misses = 0;
    for (int n = 1; n <= count; ++n) {
      if (engine.Call({"10", std::to_string(n)}).status != 0) continue;
      std::string id;
      if (engine.Field("ID", &id) != 0 || id.empty()) continue;  // the record check reports it
      ++seeks;
      const int found = engine.Call({"13", PaddedKey(id)}).status;
      std::string foundId;
      if (found == 0) engine.Field("ID", &foundId);
      // A successful seek must also land on the same ID. IDs are compared, not record numbers, so
      // landing on another record with an equal ID is no miss.
      if (found != 0 || foundId != id) {
        ++misses;
        report.Line("miss %d %s %d %s", n, id.c_str(), found,
                    foundId.empty() ? "-" : foundId.c_str());
      }
    }
    report.Line("seeks %ld %ld", seeks, misses);
  }
  report.Line("close %d", engine.CloseAll());
  report.Line("end");
  return 0;
}

InspectReport Inspect(const std::string& dir, const std::vector<std::string>& indexes,
                      const std::string& reportPath, int timeoutMs, ChildEnd* end) {
  // Names must hold no comma, which separates them here, and no blank, which would split the
  // report's fields.
  std::string list;
  for (const std::string& name : indexes)
    list += (list.empty() ? "" : ",") + name;
  // Without this, a child that died early could leave an older report to be read as its own.
  std::remove(reportPath.c_str());
  Child child = Child::Start("inspect", {{"dir", dir}, {"indexes", list}, {"report", reportPath}},
                             {}, reportPath + ".err");
  *end = child.Wait(timeoutMs);

  InspectReport report;
  std::ifstream in(reportPath);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "open") {
      words >> report.open;
    } else if (key == "count") {
      words >> report.count;
    } else if (key == "index") {
      IndexReport index;
      words >> index.name >> index.open >> index.verify;
      report.indexes.push_back(index);
    } else if (key == "seeks") {
      words >> report.seeks >> report.misses;
    } else if (key == "miss") {
      if (report.missSamples.size() < 3) report.missSamples.push_back(line.substr(5));
    } else if (key == "close") {
      words >> report.close;
    } else if (key == "end") {
      report.complete = true;
    }
  }
  return report;
}

}  // namespace tarnwick::stress
