/*
 * Keeps a map from table numbers to file names, and for each table one from index numbers to
 * names, by watching the arguments and answers of engine calls. The listings walk these maps and
 * select each table to ask the engine about it, so they save the current table first and select it
 * again afterwards. Quietly wraps that work to restore gDBErrorFlag. Calls made here go directly
 * to the host and do not set the mark that TakeCalled reads.
 */
#include "window/open_tables.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "table_tools/table_files.h"
#include "table_tools/tool_engine.h"

namespace tarnwick::script {

namespace {

int ToInt(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// Runs window work that calls the engine, leaving gDBErrorFlag as the user's last call left it.
template <typename Work>
void Quietly(EmbeddedHost& host, Work work) {
  Value status = host.Global("gDBErrorFlag");
  work();
  host.SetGlobal("gDBErrorFlag", status);
}

}  // namespace

// Runs after the engine has answered, so CurrentTable already reflects the call. Commands outside
// the switch only set the mark.
void OpenTables::AfterEngineCall(int, const std::vector<Value>& args, const Value& result) {
  called_ = true;
  int command = args.empty() ? 0 : ToInt(args[0].Text());
  int answer = ToInt(result.Text());
  std::string name = args.size() > 1 ? args[1].Text() : std::string();
  if (args.size() > 2 && (command == 3 || command == 51 || command == 7 || command == 52) &&
      !args[2].Text().empty()) {
    name = args[2].Text() + name;  // the folder goes before the name
  }
  switch (command) {
    case 3:
    case 33:
    case 51:
      if (answer > 0) {
        tables_[answer] = name;
        // A number can be given out again after a close, so indexes remembered under it must not
        // pass to the new table.
        indexes_.erase(answer);
      }
      break;
    case 4:
      // For the closing commands 0 means success; for the opening ones success is a number above
      // 0.
      if (answer == 0 && args.size() > 1) Forget(ToInt(args[1].Text()));
      break;
    case 2:
    case 6:
      tables_.clear();
      indexes_.clear();
      break;
    case 7:
    case 31:
    case 52:
      if (answer > 0) indexes_[CurrentTable()][answer] = name;
      break;
    case 8:
      if (answer == 0 && args.size() > 1) indexes_[CurrentTable()].erase(ToInt(args[1].Text()));
      break;
    default:
      break;
  }
}

bool OpenTables::TakeCalled() {
  return std::exchange(called_, false);
}

void OpenTables::ListTables() {
  Quietly(host_, [&] {
    int current = CurrentTable();
    // Tables the engine no longer selects are collected and forgotten after the loop, because
    // erasing from the map while walking it would invalidate the iterator in use.
    std::vector<int> gone;
    if (tables_.empty()) std::printf("no open tables\n");
    for (const auto& [number, name] : tables_) {
      if (!Select(number)) {
        gone.push_back(number);
        continue;
      }
      std::string count = host_.Call({"19"});
      std::printf("%c %3d  %-30s %s records\n", number == current ? '*' : ' ', number, name.c_str(),
                  count.c_str());
    }
    for (int number : gone)
      Forget(number);
    if (current > 0) Select(current);
  });
}

void OpenTables::ShowSchema(int table) {
  Quietly(host_, [&] {
    int current = CurrentTable();
    if (table <= 0) table = current;
    if (table <= 0 || !Select(table)) {
      std::printf("no table %d is open\n", table);
      // Leaves only the lambda; Quietly still restores the flag.
      return;
    }
    std::string structure = host_.Call({"29"});
    std::printf("table %d%s%s\n", table, tables_.count(table) ? ": " : "",
                tables_.count(table) ? tables_[table].c_str() : "");
    for (const tool::FieldInfo& field : tool::ParseStructure(structure))
      std::printf("  %-10s %c %4d %2d\n", field.name.c_str(), field.type, field.length,
                  field.decimals);
    if (current > 0) Select(current);
  });
}

void OpenTables::ListIndexes(int table) {
  Quietly(host_, [&] {
    if (table <= 0) table = CurrentTable();
    const std::map<int, std::string>& list = indexes_[table];
    if (list.empty()) std::printf("no indexes opened on table %d\n", table);
    for (const auto& [number, name] : list) {
      std::string path = tool::FindDataFile(name, ".NDX");
      // The key expression comes from the index file itself, not from the engine. A file that is
      // not found or not readable still gets its line, with a note in place of the key.
      std::optional<std::string> key =
          path.empty() ? std::nullopt : tool::ReadIndexExpression(path);
      std::printf("  %3d  %-30s %s\n", number, name.c_str(),
                  key ? key->c_str() : "(the file cannot be read)");
    }
  });
}

std::vector<std::string> OpenTables::FieldNames() {
  std::vector<std::string> names;
  Quietly(host_, [&] {
    int current = CurrentTable();
    std::set<std::string> seen;
    for (const auto& entry : tables_) {
      if (!Select(entry.first)) continue;
      for (const tool::FieldInfo& field : tool::ParseStructure(host_.Call({"29"}))) {
        // The set filters out names already seen, while the vector keeps the order of first
        // appearance, which a set alone would lose.
        if (seen.insert(field.name).second) names.push_back(field.name);
      }
    }
    if (current > 0) Select(current);
  });
  return names;
}

int OpenTables::CurrentTable() {
  // Saves the flag itself because AfterEngineCall uses it outside Quietly, right after the user's
  // own call, whose status must survive.
  Value status = host_.Global("gDBErrorFlag");
  int current = ToInt(host_.Call({"36"}));
  host_.SetGlobal("gDBErrorFlag", status);
  return current;
}

bool OpenTables::Select(int table) {
  host_.Call({"5", std::to_string(table)});
  // A successful select leaves the table number less one: selecting 3 must leave "2". Any other
  // text means that the table was not selected.
  return host_.GlobalText("gDBErrorFlag") == std::to_string(table - 1);
}

void OpenTables::Forget(int table) {
  tables_.erase(table);
  indexes_.erase(table);
}

}  // namespace tarnwick::script
