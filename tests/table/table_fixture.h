// Shared set-up of the table tests: a temporary directory, a started engine whose functions the
// test calls directly, and a writer of table files byte by byte (independent of the engine's
// own writer, so that the reader is tested against the format and not against itself).
#pragma once

#include <gtest/gtest.h>
#include <optional>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/engine_state.h"
#include "storage/file_layer.h"
#include "table/field_access.h"
#include "table/table_call.h"
#include "table/table_lifecycle.h"
#include "test_support.h"

namespace tarnwick::testing {

struct FieldSpec {
  std::string name;
  char type;
  int length;
  int decimals = 0;
};

inline void PutLe(std::string& bytes, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i)
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A dBASE III table: header, descriptors, 0x0D, the records (each given whole, flag byte
// included) and 0x1A. `count` < 0 writes the number of records given.
inline std::string TableBytes(const std::vector<FieldSpec>& fields,
                              const std::vector<std::string>& records, int64_t count = -1) {
  const size_t headerLength = 32 * (fields.size() + 1) + 1;
  size_t recordLength = 1;
  for (const auto& f : fields)
    recordLength += static_cast<size_t>(f.length);
  std::string bytes(headerLength, '\0');
  bytes[0] = 0x03;
  bytes[1] = 124;  // 2024-05-06
  bytes[2] = 5;
  bytes[3] = 6;
  PutLe(bytes, 4, static_cast<uint32_t>(count < 0 ? records.size() : count), 4);
  PutLe(bytes, 8, static_cast<uint32_t>(headerLength), 2);
  PutLe(bytes, 10, static_cast<uint32_t>(recordLength), 2);
  for (size_t i = 0; i < fields.size(); ++i) {
    size_t at = 32 * (i + 1);
    std::memcpy(&bytes[at], fields[i].name.data(), fields[i].name.size());
    bytes[at + 11] = fields[i].type;
    bytes[at + 16] = static_cast<char>(fields[i].length);
    bytes[at + 17] = static_cast<char>(fields[i].decimals);
  }
  bytes[headerLength - 1] = 0x0D;
  for (const auto& r : records)
    bytes += r;
  bytes += '\x1A';
  return bytes;
}

// The table with the engine's append mark for its last record (its count) in header bytes 16..27,
// `record` being the bytes the mark covers: written from the layout, not by the engine.
inline std::string WithAppendMark(std::string file, const std::string& record) {
  const auto fnv = [](const std::string& bytes) {
    uint32_t hash = 2166136261u;
    for (const char c : bytes) {
      hash ^= static_cast<uint8_t>(c);
      hash *= 16777619u;
    }
    return hash;
  };
  uint32_t count = 0;
  for (int i = 3; i >= 0; --i)
    count = count << 8 | static_cast<uint8_t>(file[4 + static_cast<size_t>(i)]);
  file[16] = 'T';
  file[17] = 'A';
  PutLe(file, 18, count, 4);
  PutLe(file, 22, fnv(record), 4);
  PutLe(file, 26, fnv(file.substr(4, 22)) & 0xFFFF, 2);
  return file;
}

// The one-field table of the record tests: NAME C 4, records "A", "B", ... with the given
// deletion flags.
inline const std::vector<FieldSpec>& LetterFields() {
  static const std::vector<FieldSpec> fields = {{"NAME", 'C', 4}};
  return fields;
}
inline std::vector<std::string> LetterRecords(const std::string& flags) {
  std::vector<std::string> records;
  for (size_t i = 0; i < flags.size(); ++i) {
    records.push_back(std::string(1, flags[i]) + static_cast<char>('A' + i) + "   ");
  }
  return records;
}

// The engine started in an embedded host; the test calls the table engine directly.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.Enter();
    engine.lastError = kSuccess;
    scope_.emplace(call_);
  }
  void TearDown() override {
    SetFileFaults(FileFaults{});
    CloseAllTables();
    scope_.reset();
    // The host's stop restores the state from its record: it must see the pools as they are.
    SaveEngineState();
  }
  // The end of one engine call and the start of the next, as the dispatcher has them: every
  // lock given back, every page and proven record dropped.
  void EndTableCall() { call_.End(); }
  std::string Content(const std::string& name) { return ReadFileBytes(dir_.File(name)); }
  void Write(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir_.File(name), bytes);
  }

  TempDir dir_;
  EngineHost host_;
  // The test's calls of the table engine run as one engine call, ended where a test says so.
  TableCall call_;
  std::optional<CallScope> scope_;
};

// Definitions for CreateTable.
inline FieldDescriptor Definition(const char* name, char type, int16_t length,
                                  int16_t decimals = 0) {
  FieldDescriptor d{};
  std::memcpy(d.name, name, std::min(std::strlen(name), sizeof(d.name)));
  d.type = type;
  d.length = length;
  d.decimals = decimals;
  return d;
}

// Field i of the current record as FieldText gives it ("" when out of range).
inline std::string FieldString(int16_t i) {
  char text[kFieldTextSize];
  const char* got = FieldText(i, text);
  return got == nullptr ? std::string() : std::string(got);
}

}  // namespace tarnwick::testing
