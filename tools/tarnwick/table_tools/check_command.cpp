// tarnwick check: compares a table file with what its header says (size against count, field
// descriptors), follows every memo pointer, and has the engine verify each index against the
// table (command 34). --repair lets the engine fix what it can: a read-write open sets the
// count to the whole records present, and a rebuild (command 32) remakes an index.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "table_tools/table_files.h"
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

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 10) return false;
  if (!(name[0] >= 'A' && name[0] <= 'Z') && !(name[0] >= 'a' && name[0] <= 'z')) return false;
  for (char c : name) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The descriptors one by one: a name, a known type, a length that type allows.
void CheckDescriptors(const TableHeader& header, Findings* findings) {
  std::set<std::string> seen;
  int sum = 1;
  for (size_t i = 0; i < header.fields.size(); ++i) {
    const FieldDescriptor& field = header.fields[i];
    std::string which = "field " + std::to_string(i + 1) + " (" + field.name + ")";
    if (!ValidName(field.name)) findings->Fault(which + ": not a valid field name");
    if (!seen.insert(field.name).second) findings->Fault(which + ": a second field of that name");
    bool lengthOk = true;
    switch (field.type) {
      case 'C':
        lengthOk = field.length >= 1;
        break;
      case 'N':
        lengthOk = field.length >= 1 && field.length <= 19 &&
                   (field.decimals == 0 || field.decimals <= field.length - 2);
        break;
      case 'D':
        lengthOk = field.length == 8;
        break;
      case 'L':
        lengthOk = field.length == 1;
        break;
      case 'M':
        lengthOk = field.length == 10;
        break;
      default:
        findings->Fault(which + ": unknown type byte " +
                        std::to_string(static_cast<unsigned char>(field.type)));
        break;
    }
    if (!lengthOk) {
      findings->Fault(which + ": length " + std::to_string(field.length) + ", decimals " +
                      std::to_string(field.decimals) + " do not suit type " + field.type);
    }
    sum += field.length;
  }
  if (header.fields.empty()) findings->Fault("no field descriptors");
  if (!header.terminated) findings->Fault("the descriptors do not end with 0x0D within the header");
  if (header.recordLength != sum) {
    findings->Fault("record length " + std::to_string(header.recordLength) +
                    " in the header; the fields add up to " + std::to_string(sum));
  }
  if (header.version != 0x03 && header.version != 0x83) {
    char text[64];
    std::snprintf(text, sizeof text, "version byte 0x%02X is not 0x03 or 0x83", header.version);
    findings->Fault(text);
  }
}

// The file's size against header length + count x record length (+ the 0x1A).
bool CheckSize(const TableHeader& header, Findings* findings) {
  if (header.recordLength <= 0) return false;
  int64_t expected = header.headerLength + header.recordCount * header.recordLength;
  if (header.fileSize == expected || header.fileSize == expected + 1) return true;
  int64_t whole = header.fileSize < header.headerLength
                      ? 0
                      : (header.fileSize - header.headerLength) / header.recordLength;
  findings->Fault("the header counts " + std::to_string(header.recordCount) +
                  " records; the file's " + std::to_string(header.fileSize) + " bytes hold " +
                  std::to_string(whole) + " whole records");
  return false;
}

// Every memo pointer of every record names a block the memo file has given out, and its text
// reads.
void CheckMemos(ToolEngine& engine, const std::string& tablePath,
                const std::vector<FieldInfo>& fields, Findings* findings) {
  bool any = false;
  for (const FieldInfo& field : fields)
    any |= field.type == 'M';
  if (!any) return;
  std::string memoPath = MemoFileOf(tablePath);
  std::string error;
  std::optional<MemoHeader> memo =
      memoPath.empty() ? std::nullopt : ReadMemoHeader(memoPath, &error);
  if (!memo) {
    findings->Fault("the table has memo fields but its memo file is missing or unreadable");
    return;
  }
  int64_t count = std::strtoll(engine.Call({"19"}).c_str(), nullptr, 10);
  for (int64_t n = 1; n <= count; ++n) {
    engine.Call({"10", std::to_string(n)});
    for (const FieldInfo& field : fields) {
      if (field.type != 'M') continue;
      std::string pointer = engine.Call({"26", field.name});
      size_t first = pointer.find_first_not_of(" \0", 0, 2);
      if (first == std::string::npos) continue;  // no memo
      char* end = nullptr;
      long long block = std::strtoll(pointer.c_str() + first, &end, 10);
      std::string where = "record " + std::to_string(n) + ", field " + field.name + ": ";
      if (end == pointer.c_str() + first ||
          std::string(end).find_first_not_of(" ") != std::string::npos) {
        findings->Fault(where + "the memo pointer '" + pointer + "' is not a block number");
        continue;
      }
      if (block == 0) continue;
      if (block >= memo->nextFreeBlock || block * 512 >= memo->fileSize) {
        findings->Fault(where + "memo block " + std::to_string(block) +
                        " lies past the memo file's next free block " +
                        std::to_string(memo->nextFreeBlock));
        continue;
      }
      engine.Call({"24", field.name});
      if (engine.Status() < 0)
        findings->Fault(where + "the memo cannot be read: " + engine.Failure());
    }
  }
}

}  // namespace

int RunCheck(const ToolArgs& args, const HostFactory& openHost) {
  bool repair = args.Has("--repair");
  std::string path = FindDataFile(args.positional[0], ".DBF");
  if (path.empty()) return ToolError(args.positional[0] + ": no such table file");
  Findings findings(path);
  std::string error;
  std::optional<TableHeader> header = ReadTableHeader(path, &error);
  if (!header) return ToolError(error);
  CheckDescriptors(*header, &findings);
  bool sizeOk = CheckSize(*header, &findings);

  std::unique_ptr<EmbeddedHost> host = openHost();
  if (host == nullptr) return 1;
  ToolEngine engine(*host);
  // A read-write open is the engine's size repair, so without --repair a table of the wrong
  // size is opened read-only. The engine verifies indexes only on a table open for writing
  // (a read-only one answers -160), so a right-sized table is opened so; verifying writes
  // nothing.
  bool readWrite = repair || sizeOk;
  engine.Call({readWrite ? "3" : "51", path});
  if (engine.Status() <= 0) {
    findings.Fault("the engine cannot open it: " + engine.Failure());
    return 1;
  }
  if (repair && !sizeOk) {
    std::optional<TableHeader> after = ReadTableHeader(path, &error);
    // The open cuts only records that a dead append left; more whole records than the count
    // mean a damaged count, which is raised to them.
    const int64_t whole =
        after && after->recordLength > 0 && after->fileSize > after->headerLength
            ? (after->fileSize - after->headerLength) / after->recordLength
            : 0;
    if (after && whole > after->recordCount && WriteRecordCount(path, whole, &error)) {
      after = ReadTableHeader(path, &error);
    }
    if (after &&
        after->fileSize <= after->headerLength + after->recordCount * after->recordLength + 1) {
      findings.Repaired("the count is now " + std::to_string(after->recordCount) +
                        ", the whole records the file holds");
    }
  }
  std::vector<FieldInfo> fields = engine.Structure();
  CheckMemos(engine, path, fields, &findings);

  for (size_t i = 1; i < args.positional.size(); ++i) {
    const std::string& index = args.positional[i];
    if (!readWrite) {
      findings.Fault(index + ": not verified: the table's size needs --repair first");
      continue;
    }
    int number = engine.OpenIndex(index, false);
    if (number == 0) {
      findings.Fault(index + ": cannot be opened");
      continue;
    }
    engine.Call({"34", std::to_string(number)});
    if (engine.Status() == 0) continue;
    findings.Fault(index + ": " + engine.Failure());
    if (!repair) continue;
    engine.Call({"32", std::to_string(number)});
    std::string rebuilt = engine.Failure();
    engine.Call({"34", std::to_string(number)});
    if (engine.Status() == 0) {
      findings.Repaired(index + ": rebuilt from the table");
    } else {
      ToolError(index + ": the rebuild answered " + rebuilt);
    }
  }
  int left = findings.faults() - findings.repaired();
  if (findings.faults() == 0) std::printf("%s: no faults found\n", path.c_str());
  return left > 0 ? 1 : 0;
}

}  // namespace tarnwick::tool
