// The workloads against Tarnwick, driven as a user's program drives it: through the C embedding
// interface, command texts in and result texts out. Every command text is prepared before the
// clock starts; each timed region runs from the command that opens or creates the files to the
// one that closes them.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "tarnwick/tarnwick.h"
#include "workload_runner.h"

namespace tarnwick {

namespace {

constexpr const char* kDefinitions = "NAME,C,20,CITY,C,15,AGE,N,3,0,BORN,D,AMOUNT,N,10,2";
constexpr const char* kFilter = "AGE > 50 .AND. CITY = 'CITY07'";
constexpr size_t kDbfRecordLength = 1 + kRecordTextWidth;

// The engine of one host, started on construction and stopped (with the host closed) at the end.
class Engine {
 public:
  Engine() : host_(tw_host_open()) {
    if (host_ == nullptr) {
      error_ = tw_last_error();
      return;
    }
    if (std::strcmp(Call({"1"}), "0") != 0) error_ = "the engine did not start";
  }
  ~Engine() {
    if (host_ == nullptr) return;
    Call({"2"});
    tw_host_close(host_);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::string& error() const { return error_; }
  // Tarnwick(args...): the result text, valid until the next call.
  const char* Call(std::initializer_list<const char*> args) {
    return tw_call(host_, static_cast<int>(args.size()), args.begin(), nullptr);
  }

 private:
  TwHost* host_;
  std::string error_;
};

bool Is(const char* result, const char* expected) {
  return std::strcmp(result, expected) == 0;
}

// A failed command as the report shows it: "command 30 answered -160 at record 5".
std::string Answered(const char* command, const char* result, const char* where = "",
                     int64_t at = 0) {
  std::string text = std::string("command ") + command + " answered " + result;
  if (*where != 0) text += std::string(" at ") + where + " " + std::to_string(at);
  return text;
}

// Visits the current table along its active index: first entry, then skips of 1 until past the
// last. Each record's NAME goes to `names` when given. The number of records visited.
int64_t WalkIndex(Engine& engine, std::vector<std::string>* names, WorkloadResult& result) {
  const char* code = engine.Call({"11"});
  int64_t visited = 0;
  while (Is(code, "0")) {
    ++visited;
    if (names != nullptr) names->emplace_back(engine.Call({"26", "NAME"}));
    code = engine.Call({"14", "1"});
  }
  if (!Is(code, "3")) result.Fail(Answered(visited == 0 ? "11" : "14", code, "entry", visited));
  return visited;
}

uint32_t LittleEndian(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int k = width - 1; k >= 0; --k)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(k)]);
  return value;
}

// `length` bytes of `file` from `at`; fewer where the file ends before.
std::string ReadAt(std::ifstream& file, size_t at, size_t length) {
  std::string bytes(length, '\0');
  file.clear();
  file.seekg(static_cast<std::streamoff>(at));
  file.read(bytes.data(), static_cast<std::streamsize>(length));
  bytes.resize(static_cast<size_t>(file.gcount()));
  return bytes;
}

// W1's check, read from the file itself: the count in the header, a length that agrees with
// it, and the exact bytes of records 1, N/2+1 and N (read alone: the file can be large).
void CheckTableFile(const std::string& path, const WorkloadInputs& inputs, WorkloadResult& result) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  const size_t fileLength = file ? static_cast<size_t>(file.tellg()) : 0;
  const std::string header = ReadAt(file, 0, 32);
  if (header.size() < 32) return result.Fail(path + " is missing or too short");
  const uint32_t count = LittleEndian(header, 4, 4);
  const size_t headerLength = LittleEndian(header, 8, 2);
  const size_t recordLength = LittleEndian(header, 10, 2);
  if (count != static_cast<uint32_t>(inputs.records))
    return result.Fail("record count " + std::to_string(count));
  if (recordLength != kDbfRecordLength)
    return result.Fail("record length " + std::to_string(recordLength));
  if (fileLength != headerLength + count * recordLength + 1)
    return result.Fail("file length " + std::to_string(fileLength));
  const int32_t n = inputs.records;
  for (const int32_t record : {1, n / 2 + 1, n}) {
    std::string expected(1, ' ');  // a live record's deletion flag
    expected += inputs.dataset[static_cast<size_t>(record) - 1].Text();
    if (ReadAt(file, headerLength + static_cast<size_t>(record - 1) * recordLength, recordLength) !=
        expected)
      return result.Fail("record " + std::to_string(record) + " differs");
  }
}

void PutLittleEndian(std::string& bytes, size_t at, uint32_t value, int width) {
  for (int k = 0; k < width; ++k)
    bytes[at + static_cast<size_t>(k)] = static_cast<char>(value >> (8 * k));
}

// The table of the data set written straight to `path`, as N appends would leave it: the five
// fields, every record live, the end-of-file byte. False when it cannot be written.
bool WriteTableDirectly(const std::string& path, const WorkloadInputs& inputs) {
  struct Field {
    const char* name;
    char type;
    int length;
    int decimals;
  };
  const Field fields[] = {{"NAME", 'C', 20, 0},
                          {"CITY", 'C', 15, 0},
                          {"AGE", 'N', 3, 0},
                          {"BORN", 'D', 8, 0},
                          {"AMOUNT", 'N', 10, 2}};
  const size_t headerLength = 32 * (std::size(fields) + 1) + 1;
  std::string bytes(headerLength, '\0');
  bytes[0] = 0x03;
  bytes[1] = 124;
  bytes[2] = 1;
  bytes[3] = 1;
  PutLittleEndian(bytes, 4, static_cast<uint32_t>(inputs.records), 4);
  PutLittleEndian(bytes, 8, static_cast<uint32_t>(headerLength), 2);
  PutLittleEndian(bytes, 10, static_cast<uint32_t>(kDbfRecordLength), 2);
  for (size_t i = 0; i < std::size(fields); ++i) {
    const size_t at = 32 * (i + 1);
    std::memcpy(&bytes[at], fields[i].name, std::strlen(fields[i].name));
    bytes[at + 11] = fields[i].type;
    bytes[at + 16] = static_cast<char>(fields[i].length);
    bytes[at + 17] = static_cast<char>(fields[i].decimals);
  }
  bytes[headerLength - 1] = 0x0D;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::string chunk;
  for (const DatasetRecord& r : inputs.dataset) {
    chunk += ' ';
    chunk += r.Text();
    if (chunk.size() >= (1u << 22)) {
      file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  chunk += '\x1A';
  file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  file.close();
  return static_cast<bool>(file);
}

struct Paths {
  std::string tableA, indexA, tableB, indexB, tableC, tableD, indexD;
};

// The separators of the batch commands' record texts.
constexpr char kUnitSeparator = 0x1F;
constexpr char kRecordSeparator = 0x1E;
// Records per batch read of W9.
constexpr int32_t kScanBatch = 1000;

// Every argument text of the timed loops, made before any clock starts.
struct CommandTexts {
  std::vector<std::string> appends;        // argument 4 of command 30: "NAME,...\rCITY,..."
  std::vector<std::string> seekKeys;       // the 20-character padded NAME
  std::vector<std::string> updateRecords;  // record numbers
  std::vector<std::string> updateAges;     // "AGE,nn"
  std::string batch;                       // argument 3 of command 1000: every record

  explicit CommandTexts(const WorkloadInputs& inputs) {
    // Tables written straight take no append texts.
    for (size_t k = 0; k < (inputs.directTables ? 0 : inputs.dataset.size()); ++k) {
      const DatasetRecord& r = inputs.dataset[k];
      appends.push_back("NAME," + r.name + "\rCITY," + r.CityText() + "\rAGE," +
                        std::to_string(r.age) + "\rBORN," + r.BornText() + "\rAMOUNT," +
                        r.AmountText());
    }
    for (const DatasetRecord& r : inputs.dataset) {
      for (const std::string& value : {r.name, r.CityText(), std::to_string(r.age), r.BornText()}) {
        batch += value;
        batch.push_back(kUnitSeparator);
      }
      batch += r.AmountText();
      batch.push_back(kRecordSeparator);
    }
    for (const int32_t record : inputs.seekRecords)
      seekKeys.push_back(inputs.dataset[static_cast<size_t>(record) - 1].PaddedName());
    for (const AgeUpdate& update : inputs.updates) {
      updateRecords.push_back(std::to_string(update.record));
      updateAges.push_back("AGE," + std::to_string(update.age));
    }
  }
};

class TarnwickWorkloads {
 public:
  TarnwickWorkloads(const WorkloadInputs& inputs, const std::string& directory)
      : inputs_(inputs), texts_(inputs), paths_{directory + "/A",    directory + "/ANAME",
                                                directory + "/B",    directory + "/BNAME",
                                                directory + "/C",    directory + "/D",
                                                directory + "/DNAME"} {}

  void Run(const WorkloadSelection& selection, WorkloadResults& results) {
    if (!engine_.error().empty()) {
      for (int w = 0; w < kWorkloadCount; ++w) {
        if (!selection[w]) continue;
        results[w].ran = true;
        results[w].Fail(engine_.error());
      }
      return;
    }
    RunSelectedWorkloads(*this, selection, results);
  }

 private:
  template <class System>
  friend void tarnwick::RunSelectedWorkloads(System&, const WorkloadSelection&, WorkloadResults&);

  // Appends every record to the current table, one command 30 each.
  void AppendAll(WorkloadResult& result) {
    const int64_t flushesBefore = FlushCalls();
    for (size_t i = 0; i < texts_.appends.size(); ++i) {
      const char* code = engine_.Call({"30", "", "0", texts_.appends[i].c_str()});
      if (!Is(code, "0")) result.Fail(Answered("30", code, "record", static_cast<int64_t>(i) + 1));
    }
    result.flushes = FlushCalls() - flushesBefore;
    result.ops = inputs_.records;
  }

  // Opens a table (and an index when given) for a timed region; the table number, or "" after
  // recording the failure.
  std::string OpenTable(const std::string& table, const std::string* index,
                        WorkloadResult& result) {
    std::string number = engine_.Call({"3", table.c_str()});
    if (std::atoi(number.c_str()) <= 0) {
      result.Fail(Answered("3", number.c_str()));
      return "";
    }
    if (index != nullptr) {
      const char* code = engine_.Call({"7", index->c_str()});
      if (std::atoi(code) <= 0) result.Fail(Answered("7", code));
    }
    return number;
  }

  // Creates a table of the workload's fields (it becomes current); its number, or "" after
  // recording the failure.
  std::string CreateTable(const std::string& table, WorkloadResult& result) {
    std::string number = engine_.Call({"33", table.c_str(), "5", kDefinitions, "0"});
    if (std::atoi(number.c_str()) > 0) return number;
    result.Fail(Answered("33", number.c_str()));
    return "";
  }

  void CloseTable(const std::string& number, WorkloadResult& result) {
    const char* code = engine_.Call({"4", number.c_str()});
    if (!Is(code, "0")) result.Fail(Answered("4", code));
  }

  // W2 and W3's check: the index holds N keys, counted by walking it.
  void CheckIndexCount(const std::string& table, const std::string& index, WorkloadResult& result) {
    const std::string number = OpenTable(table, &index, result);
    if (number.empty()) return;
    const int64_t keys = WalkIndex(engine_, nullptr, result);
    if (keys != inputs_.records) result.Fail("the index holds " + std::to_string(keys) + " keys");
    CloseTable(number, result);
  }

  void Append(WorkloadResult& result) {
    if (inputs_.directTables) {
      TimedRegion timed;
      if (!WriteTableDirectly(paths_.tableA + ".DBF", inputs_)) result.Fail("A.DBF not written");
      timed.End(result);
      result.ops = inputs_.records;
      return CheckTableFile(paths_.tableA + ".DBF", inputs_, result);
    }
    TimedRegion timed;
    const std::string number = CreateTable(paths_.tableA, result);
    if (number.empty()) return;
    AppendAll(result);
    CloseTable(number, result);
    timed.End(result);
    CheckTableFile(paths_.tableA + ".DBF", inputs_, result);
  }

  void BuildIndex(WorkloadResult& result) {
    TimedRegion timed;
    const std::string number = OpenTable(paths_.tableA, nullptr, result);
    if (number.empty()) return;
    const char* code = engine_.Call({"31", paths_.indexA.c_str(), "NAME", "0", "0"});
    if (std::atoi(code) <= 0) result.Fail(Answered("31", code));
    CloseTable(number, result);
    timed.End(result);
    result.ops = inputs_.records;
    CheckIndexCount(paths_.tableA, paths_.indexA, result);
  }

  void AppendIndexed(WorkloadResult& result) {
    if (inputs_.directTables) {
      TimedRegion timed;
      if (!WriteTableDirectly(paths_.tableB + ".DBF", inputs_)) result.Fail("B.DBF not written");
      const std::string number = OpenTable(paths_.tableB, nullptr, result);
      if (number.empty()) return;
      const char* code = engine_.Call({"31", paths_.indexB.c_str(), "NAME", "0", "0"});
      if (std::atoi(code) <= 0) result.Fail(Answered("31", code));
      CloseTable(number, result);
      timed.End(result);
      result.ops = inputs_.records;
      return CheckIndexCount(paths_.tableB, paths_.indexB, result);
    }
    TimedRegion timed;
    const std::string number = CreateTable(paths_.tableB, result);
    if (number.empty()) return;
    const char* code = engine_.Call({"31", paths_.indexB.c_str(), "NAME", "0", "0"});
    if (std::atoi(code) <= 0) result.Fail(Answered("31", code));
    AppendAll(result);
    CloseTable(number, result);
    timed.End(result);
    CheckIndexCount(paths_.tableB, paths_.indexB, result);
  }

  void Seek(WorkloadResult& result) {
    std::vector<int32_t> ages(texts_.seekKeys.size(), -1);
    int64_t missed = 0;
    TimedRegion timed;
    const std::string number = OpenTable(paths_.tableB, &paths_.indexB, result);
    if (number.empty()) return;
    for (size_t i = 0; i < texts_.seekKeys.size(); ++i) {
      if (!Is(engine_.Call({"13", texts_.seekKeys[i].c_str()}), "0")) {
        ++missed;
        continue;
      }
      ages[i] = static_cast<int32_t>(std::atoi(engine_.Call({"26", "AGE"})));
    }
    CloseTable(number, result);
    timed.End(result);
    result.ops = static_cast<int64_t>(texts_.seekKeys.size());
    if (missed > 0) result.Fail(std::to_string(missed) + " lookups not found");
    for (size_t i = 0; i < ages.size(); ++i) {
      if (ages[i] >= 0 && !inputs_.AgeMatchesLookup(i, ages[i])) {
        result.Fail("lookup " + std::to_string(i + 1) + " read the AGE of another NAME");
        break;
      }
    }
  }

  void OrderedScan(WorkloadResult& result) {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(inputs_.records));
    TimedRegion timed;
    const std::string number = OpenTable(paths_.tableB, &paths_.indexB, result);
    if (number.empty()) return;
    WalkIndex(engine_, &names, result);
    CloseTable(number, result);
    timed.End(result);
    result.ops = inputs_.records;
    if (names.size() != static_cast<size_t>(inputs_.records))
      result.Fail(std::to_string(names.size()) + " records visited");
    for (size_t i = 1; i < names.size(); ++i) {
      if (names[i] < names[i - 1]) {
        result.Fail("NAME order broken at entry " + std::to_string(i + 1));
        break;
      }
    }
  }

  void FilteredScan(WorkloadResult& result) {
    int64_t count = 0;
    TimedRegion timed;
    const std::string number = OpenTable(paths_.tableB, nullptr, result);
    if (number.empty()) return;
    const char* code = engine_.Call({"35", kFilter});
    while (Is(code, "0")) {
      ++count;
      code = engine_.Call({"14", "1"});
    }
    if (!Is(code, "3")) result.Fail(Answered(count == 0 ? "35" : "14", code));
    CloseTable(number, result);
    timed.End(result);
    result.ops = inputs_.records;
    engine_.Call({"35", " "});  // the filter outlives the table: clear it for what follows
    if (count != inputs_.expectedFilterCount)
      result.Fail("counted " + std::to_string(count) + ", expected " +
                  std::to_string(inputs_.expectedFilterCount));
  }

  void Update(WorkloadResult& result) {
    TimedRegion timed;
    const std::string number = OpenTable(paths_.tableB, &paths_.indexB, result);
    if (number.empty()) return;
    const int64_t flushesBefore = FlushCalls();
    for (size_t i = 0; i < texts_.updateRecords.size(); ++i) {
      const char* record = texts_.updateRecords[i].c_str();
      const char* code = engine_.Call({"10", record});
      if (Is(code, "0")) code = engine_.Call({"30", "", record, texts_.updateAges[i].c_str()});
      if (!Is(code, "0"))
        result.Fail(Answered("10/30", code, "update", static_cast<int64_t>(i) + 1));
    }
    result.flushes = FlushCalls() - flushesBefore;
    CloseTable(number, result);
    timed.End(result);
    result.ops = static_cast<int64_t>(texts_.updateRecords.size());
    CheckAfterUpdates(result);
  }

  // W7's check: the AGE sum, and the index still finds the NAMEs of records 1, N/2+1 and N.
  void CheckAfterUpdates(WorkloadResult& result) {
    const std::string number = OpenTable(paths_.tableB, &paths_.indexB, result);
    if (number.empty()) return;
    const std::string sum = engine_.Call({"22", "AGE"});
    if (std::strtod(sum.c_str(), nullptr) !=
        static_cast<double>(inputs_.expectedAgeSumAfterUpdates))
      result.Fail("AGE sum " + sum + ", expected " +
                  std::to_string(inputs_.expectedAgeSumAfterUpdates));
    const int32_t n = inputs_.records;
    for (const int32_t record : {1, n / 2 + 1, n}) {
      const std::string key = inputs_.dataset[static_cast<size_t>(record) - 1].PaddedName();
      const char* code = engine_.Call({"13", key.c_str()});
      if (!Is(code, "0")) result.Fail(Answered("13", code, "the NAME of record", record));
    }
    CloseTable(number, result);
  }

  const WorkloadInputs& inputs_;
  const CommandTexts texts_;
  // Appends every record to the current table in one command 1000.
  void AppendBatch(WorkloadResult& result) {
    const int64_t flushesBefore = FlushCalls();
    const char* answer = engine_.Call({"1000", "", texts_.batch.c_str()});
    if (std::atoi(answer) != inputs_.records) result.Fail(Answered("1000", answer));
    result.flushes = FlushCalls() - flushesBefore;
    result.ops = inputs_.records;
  }

  void BulkLoad(WorkloadResult& result) {
    TimedRegion timed;
    const std::string number = CreateTable(paths_.tableC, result);
    if (number.empty()) return;
    AppendBatch(result);
    CloseTable(number, result);
    timed.End(result);
    CheckTableFile(paths_.tableC + ".DBF", inputs_, result);
  }

  void BulkLoadIndexed(WorkloadResult& result) {
    TimedRegion timed;
    const std::string number = CreateTable(paths_.tableD, result);
    if (number.empty()) return;
    const char* code = engine_.Call({"31", paths_.indexD.c_str(), "NAME", "0", "0"});
    if (std::atoi(code) <= 0) result.Fail(Answered("31", code));
    AppendBatch(result);
    CloseTable(number, result);
    timed.End(result);
    CheckTableFile(paths_.tableD + ".DBF", inputs_, result);
    CheckIndexCount(paths_.tableD, paths_.indexD, result);
  }

  // The NAMEs of a batch read's answer ("number US NAME RS" per record) go to `names`; the
  // number of records answered.
  static int32_t TakeNames(const char* answer, std::vector<std::string>& names) {
    int32_t records = 0;
    for (const char* p = answer; *p != 0; ++records) {
      const char* name = std::strchr(p, kUnitSeparator);
      const char* end = name == nullptr ? nullptr : std::strchr(name, kRecordSeparator);
      if (end == nullptr) break;
      names.emplace_back(name + 1, end);
      p = end + 1;
    }
    return records;
  }

  void BatchScan(WorkloadResult& result) {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(inputs_.records));
    const std::string batch = std::to_string(kScanBatch);
    TimedRegion timed;
    const std::string number = OpenTable(paths_.tableD, &paths_.indexD, result);
    if (number.empty()) return;
    const char* code = engine_.Call({"11"});
    if (!Is(code, "0")) result.Fail(Answered("11", code));
    // The first call answers the first entry too; each call goes on from the last it answered,
    // and a call that answers fewer records than asked met the end.
    int32_t answered = TakeNames(engine_.Call({"1001", batch.c_str(), "NAME", "+"}), names);
    while (answered == kScanBatch)
      answered = TakeNames(engine_.Call({"1001", batch.c_str(), "NAME"}), names);
    CloseTable(number, result);
    timed.End(result);
    result.ops = inputs_.records;
    if (names.size() != static_cast<size_t>(inputs_.records))
      result.Fail(std::to_string(names.size()) + " records visited");
    for (size_t i = 1; i < names.size(); ++i) {
      if (names[i] < names[i - 1]) {
        result.Fail("NAME order broken at entry " + std::to_string(i + 1));
        break;
      }
    }
  }

  const Paths paths_;
  Engine engine_;
};

}  // namespace

WorkloadResults RunTarnwickWorkloads(const WorkloadInputs& inputs, const std::string& directory,
                                     const WorkloadSelection& selection) {
  WorkloadResults results;
  TarnwickWorkloads workloads(inputs, directory);
  workloads.Run(selection, results);
  return results;
}

double CommandPathNanoseconds(int32_t calls) {
  Engine engine;
  if (!engine.error().empty() || calls < 1) return -1;
  // "ab" maps code 0 to "a" and code 1 to "b"; "xyz" lies beyond it and comes back unchanged.
  if (std::strcmp(engine.Call({"48", "xyz", "ab"}), "xyz") != 0) return -1;
  Stopwatch clock;
  for (int32_t i = 0; i < calls; ++i)
    engine.Call({"48", "xyz", "ab"});
  return clock.Seconds() * 1e9 / calls;
}

}  // namespace tarnwick
