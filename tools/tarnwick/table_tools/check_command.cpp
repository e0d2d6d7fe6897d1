// tarnwick check: compares a table file with what its header says (size against count, field
// descriptors), reads every field of every record through the tools' reader (dates, numbers,
// logicals, deletion flags, memo pointers), and has the engine verify each index against the
// table (command 34). Without --repair nothing is written: a table that the engine's open
// would change (wrong size, a pack's journal) or an index it would rebuild (marked) is reported
// and left alone. --repair lets the engine fix what it can; --repair=memos also blanks the
// memo pointers that lead nowhere.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "table/append_mark.h"
#include "table_tools/counted.h"
#include "table_tools/index_file_info.h"
#include "table_tools/table_reader.h"
#include "table_tools/tool_commands.h"
#include "table_tools/tool_engine.h"

namespace tarnwick::tool {

namespace {

class Findings {
 public:
  explicit Findings(std::string file) : file_(std::move(file)) {}
  void Fault(const std::string& text) {
    std::printf("%s: %s\n", file_.c_str(), text.c_str());
    ++faults_;
  }
  void Warning(const std::string& text) {
    std::printf("%s: warning: %s\n", file_.c_str(), text.c_str());
  }
  void Repaired(const std::string& text) {
    std::printf("%s: repaired: %s\n", file_.c_str(), text.c_str());
    ++repaired_;
  }
  int faults() const { return faults_; }
  int repaired() const { return repaired_; }

 private:
  std::string file_;
  int faults_ = 0;
  int repaired_ = 0;
};

bool PlainName(const std::string& name) {
  if (name.empty() || name.size() > 10) return false;
  if (!(name[0] >= 'A' && name[0] <= 'Z') && !(name[0] >= 'a' && name[0] <= 'z')) return false;
  for (char c : name) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Whether a field's length (and decimals) suit its type; nullopt for a type no variant has.
std::optional<bool> LengthSuits(const FieldDescriptor& field, const TableVariant& variant) {
  switch (field.type) {
    case 'C':
    case '0':
      return field.length >= 1;
    case 'N':
    case 'F':
      // The descriptor's byte is the limit: GIS programs write widths of 24 and more.
      return field.length >= 1 && field.decimals < field.length;
    case 'D':
      return field.length == 8;
    case 'L':
      return field.length == 1;
    case 'M':
    case 'G':
    case 'P':
      return field.length == 10 || (variant.visualFoxPro && field.length == 4);
    case 'I':
      return field.length == 4;
    case 'Y':
    case 'T':
      return field.length == 8;
    case 'B':
      return field.length == (variant.visualFoxPro ? 8 : 10);
    default:
      return std::nullopt;
  }
}

void CheckDescriptors(const TableReader& reader, Findings* findings) {
  const TableHeader& header = reader.header();
  std::set<std::string> seen;
  for (size_t i = 0; i < header.fields.size(); ++i) {
    const FieldDescriptor& field = header.fields[i];
    std::string which = "field " + std::to_string(i + 1) + " (" + field.name + ")";
    if (field.name.empty()) {
      findings->Fault(which + ": the field has no name");
    } else if (!PlainName(field.name) && !IsHiddenField(field)) {
      findings->Warning(which + ": a name other than letters, digits and _ after a letter");
    }
    if (!seen.insert(field.name).second) {
      findings->Warning(which + ": a second field of that name (dump names it with _2, _3 ...)");
    }
    std::optional<bool> suits = LengthSuits(field, reader.variant());
    if (!suits) {
      findings->Fault(which + ": unknown type byte " +
                      std::to_string(static_cast<unsigned char>(field.type)));
    } else if (!*suits) {
      findings->Fault(which + ": length " + std::to_string(field.length) + ", decimals " +
                      std::to_string(field.decimals) + " do not suit type " + field.type);
    }
  }
}

// The file's size against header length + count x record length (+ the 0x1A).
bool CheckSize(const TableReader& reader, Findings* findings) {
  const TableHeader& header = reader.header();
  int64_t whole = reader.wholeRecords();
  std::string counts = "the header counts " + Counted(header.recordCount, "record") +
                       "; the file's " + Counted(header.fileSize, "byte") + " hold " +
                       Counted(whole, "whole record");
  bool ok = true;
  if (whole < header.recordCount) {
    findings->Fault(counts + ": the file is cut short (--repair lowers the count)");
    ok = false;
  } else if (whole > header.recordCount) {
    int64_t past = whole - header.recordCount;
    // The engine's open takes one record past the count, or a batch under its mark, for an
    // append that died before its count; more are records the count has lost.
    if (past == 1 || header.appendMark == 1) {
      findings->Fault(counts + ": " + std::to_string(past) +
                      " past the count, left by an append that died before writing its count "
                      "(--repair cuts them off)");
    } else {
      findings->Fault(counts + ": the count is damaged (--repair raises it to " +
                      std::to_string(whole) + ")");
    }
    ok = false;
  }
  if (reader.partialBytes() > 0) {
    findings->Fault("the file ends with " + Counted(reader.partialBytes(), "byte") +
                    " of a partial record after its " + Counted(whole, "whole record") +
                    " (--repair cuts them off)");
    ok = false;
  }
  return ok;
}

// The last counted record against the engine's append mark: a file that ends with its counted
// records whose last one is not the record its append wrote (the append's flush never completed,
// so it was never acknowledged; the engine's read-write open drops it).
bool CheckLastAppend(TableReader& reader, Findings* findings) {
  const TableHeader& header = reader.header();
  uint32_t checksum = 0;
  std::string record;
  if (!reader.variant().engineTable || reader.wholeRecords() != header.recordCount ||
      reader.partialBytes() > 0 || !DecodeAppendMark(header.countAndMark, &checksum) ||
      !reader.ReadRecord(header.recordCount, &record) ||
      RecordChecksum(record.data(), static_cast<int32_t>(record.size())) == checksum) {
    return true;
  }
  findings->Fault("record " + std::to_string(header.recordCount) +
                  " is not the record its append wrote: the append never completed "
                  "(--repair drops it)");
  return false;
}

// Blanks the memo pointer of field `field` of record `number` in the table file.
bool BlankPointer(const std::string& path, const TableReader& reader, int64_t number,
                  const FieldDescriptor& field) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr) return false;
  const TableHeader& header = reader.header();
  int64_t at = header.headerLength + (number - 1) * header.recordLength + field.offset;
  // A binary pointer (Visual FoxPro) is blank as 0, a text one as blanks.
  std::string blank(static_cast<size_t>(field.length), field.length == 4 ? '\0' : ' ');
  bool ok = std::fseek(file, static_cast<long>(at), SEEK_SET) == 0 &&
            std::fwrite(blank.data(), 1, blank.size(), file) == blank.size();
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

// Every record's deletion flag and every field's value.
void CheckRecords(const std::string& path, TableReader& reader, bool repairMemos,
                  Findings* findings) {
  const TableHeader& header = reader.header();
  bool memoMissing = reader.hasMemoFields() && !reader.memo().IsOpen();
  if (memoMissing) {
    findings->Fault("the table has memo fields but " + reader.memoError());
  } else if (reader.hasMemoFields() && !reader.memo().ShortFault().empty()) {
    // Only the memos that lie in the missing part are lost: those are faults of their records.
    findings->Warning(reader.memo().ShortFault());
  }
  std::string record;
  for (int64_t n = 1; n <= reader.wholeRecords(); ++n) {
    std::string where = "record " + std::to_string(n);
    if (!reader.ReadRecord(n, &record)) {
      findings->Fault(where + ": cannot be read");
      return;
    }
    std::string flag = TableReader::DeletionFault(record);
    if (!flag.empty()) findings->Fault(where + ": " + flag);
    for (size_t i = 0; i < header.fields.size(); ++i) {
      const FieldDescriptor& field = header.fields[i];
      bool memo = IsMemoField(field, reader.variant());
      if (IsHiddenField(field) || (memo && memoMissing)) continue;
      FieldValue value = reader.Value(i, record);
      if (value.fault.empty()) continue;
      std::string text = where + ", field " + field.name + ": " + value.fault;
      findings->Fault(text);
      if (memo && repairMemos) {
        if (BlankPointer(path, reader, n, field)) {
          findings->Repaired(where + ", field " + field.name + ": the memo pointer is blanked");
        } else {
          ToolError(path + ": " + where + ", field " + field.name +
                    ": the memo pointer cannot be written");
        }
      }
    }
  }
}

void CheckIndex(ToolEngine* engine, bool repair, const std::string& index, Findings* findings) {
  std::string indexPath = FindDataFile(index, ".NDX");
  if (indexPath.empty()) {
    findings->Fault(index + ": no such index file");
    return;
  }
  std::string error;
  std::optional<IndexFileInfo> info = ReadIndexFileInfo(indexPath, &error);
  if (!info) {
    findings->Fault(index + ": " + error);
    return;
  }
  if (info->changeMarked) {
    findings->Fault(index +
                    ": marked as left half changed (a build or a write that never "
                    "finished); --repair rebuilds it");
    if (!repair) return;
  } else if (!info->inRange) {
    findings->Fault(index + ": its header values are out of range");
    if (!repair) return;
  }
  if (engine == nullptr) {
    findings->Fault(index +
                    ": not verified: the unfinished pack must be put back first "
                    "(--repair)");
    return;
  }
  int number = engine->OpenIndex(indexPath, !repair);
  if (number == 0) {
    findings->Fault(index + ": cannot be opened");
    return;
  }
  if (info->changeMarked) {
    // The open rebuilt it.
    engine->Call({"34", std::to_string(number)});
    if (engine->Status() == 0) findings->Repaired(index + ": rebuilt from the table");
    return;
  }
  engine->Call({"34", std::to_string(number)});
  if (engine->Status() == 0) return;
  findings->Fault(index + ": " + engine->Failure());
  if (!repair) return;
  engine->Call({"32", std::to_string(number)});
  std::string rebuilt = engine->Failure();
  engine->Call({"34", std::to_string(number)});
  if (engine->Status() == 0) {
    findings->Repaired(index + ": rebuilt from the table");
  } else {
    ToolError(index + ": the rebuild answered " + rebuilt);
  }
}

}  // namespace

int RunCheck(const ToolArgs& args, const HostFactory& openHost) {
  std::string repairWhat = args.Get("--repair");
  bool repair = args.Has("--repair");
  if (repair && !repairWhat.empty() && repairWhat != "memos") {
    return ToolError("check: --repair=" + repairWhat + ": only --repair or --repair=memos");
  }
  bool repairMemos = repairWhat == "memos";
  std::string path = FindDataFile(args.positional[0], ".DBF");
  if (path.empty()) return ToolError(args.positional[0] + ": no such table file");
  Findings findings(path);
  std::string error;
  TableReader reader;
  if (!reader.Open(path, &error)) return ToolError(error);
  if (repair && !reader.variant().engineTable) {
    return ToolError(path + ": --repair writes only dBASE III tables; this is a " +
                     std::string(reader.variant().name));
  }
  CheckDescriptors(reader, &findings);
  bool sizeOk = CheckSize(reader, &findings);
  sizeOk = CheckLastAppend(reader, &findings) && sizeOk;
  std::error_code ignored;
  bool journal = std::filesystem::exists(path + "-journal", ignored);
  if (journal) {
    findings.Fault("a pack or removal that never finished left its journal " + path +
                   "-journal (--repair puts the table back as it was)");
  }
  CheckRecords(path, reader, repairMemos, &findings);

  // The engine's open for writing changes a table of the wrong size, and any open one with a
  // journal: without --repair the table and its indexes are opened read-only, and not at all
  // while a journal waits. Verification only reads.
  bool hasIndexes = args.positional.size() > 1;
  std::unique_ptr<EmbeddedHost> host;
  std::unique_ptr<ToolEngine> engine;
  bool engineOpen = false;
  // The engine opens no table whose memo file is missing: that fault is told above.
  bool memoMissing = reader.hasMemoFields() && !reader.memo().IsOpen();
  if (reader.variant().engineTable && !memoMissing && (repair || (hasIndexes && !journal))) {
    host = openHost();
    if (host == nullptr) return 1;
    engine = std::make_unique<ToolEngine>(*host);
    engine->Call({repair ? "3" : "51", path});
    engineOpen = engine->Status() > 0;
    if (!engineOpen) findings.Fault("the engine cannot open it: " + engine->Failure());
  }
  if (repair && engineOpen && (!sizeOk || journal)) {
    TableReader after;
    if (after.Open(path, &error) && after.wholeRecords() > after.header().recordCount) {
      // Records the open left standing: the count, not the records, is wrong.
      engine.reset();
      host.reset();
      engineOpen = false;
      if (!WriteRecordCount(path, after.wholeRecords(), &error)) ToolError(error);
      if (hasIndexes) {
        host = openHost();
        if (host == nullptr) return 1;
        engine = std::make_unique<ToolEngine>(*host);
        engine->Call({"3", path});
        engineOpen = engine->Status() > 0;
      }
    }
    TableReader repaired;
    if (repaired.Open(path, &error) && repaired.partialBytes() == 0 &&
        repaired.wholeRecords() == repaired.header().recordCount) {
      findings.Repaired("the count is now " + std::to_string(repaired.header().recordCount) +
                        ", the whole records the file holds");
    }
  }
  for (size_t i = 1; i < args.positional.size(); ++i) {
    if (!reader.variant().engineTable) {
      findings.Fault(args.positional[i] +
                     ": not verified: only dBASE III tables have this "
                     "engine's indexes");
      continue;
    }
    if (memoMissing) {
      findings.Fault(args.positional[i] + ": not verified: the table's memo file is missing");
      continue;
    }
    CheckIndex(engineOpen ? engine.get() : nullptr, repair, args.positional[i], &findings);
  }
  int left = findings.faults() - findings.repaired();
  if (findings.faults() == 0) std::printf("%s: no faults found\n", path.c_str());
  return left > 0 ? 1 : 0;
}

}  // namespace tarnwick::tool
