// Shared set-up of the index tests: tables written byte by byte and opened, indexes built on
// them through the engine, and readers of the index file's pages straight from its bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "index/index_build.h"
#include "index/index_file.h"
#include "index/index_open.h"
#include "index/key_search.h"
#include "index/key_sort.h"
#include "index/page_stack.h"
#include "table/record_storage.h"
#include "table/table_fixture.h"
#include "table/table_slot.h"

namespace tarnwick::testing {

// K0000, K0001, ... (with an optional suffix) as 10-character keys.
inline std::string Numbered(int i, const char* suffix = "") {
  char text[16];
  std::snprintf(text, sizeof text, "K%04d%s", i, suffix);
  std::string key = text;
  key.resize(10, ' ');
  return key;
}

inline std::vector<std::string> NumberedKeys(int count) {
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i)
    keys.push_back(Numbered(i));
  return keys;
}

// A key text as the bytes the index engine takes.
inline const uint8_t* Key(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.c_str());
}

inline uint32_t GetLe(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// One node page as the file holds it.
struct FilePage {
  int16_t keyCount = 0;
  std::vector<int32_t> children;  // leftPage of entries 0..keyCount (inner pages)
  std::vector<int32_t> records;   // recordNumber of entries 0..keyCount-1
  std::vector<std::string> keys;  // keys of entries 0..keyCount-1 (file form)
  bool leaf() const { return children.empty() || children[0] == 0; }
};

class IndexTest : public TableTest {
 protected:
  void TearDown() override {
    SetKeysPerPageForTesting(0);
    SetFirstPageForTesting(0);
    SetSortBufferLimitForTesting(0);
    TableTest::TearDown();
  }

  // Writes NAME.DBF with one row per record (each row the record's text after the deletion
  // flag) and opens it; it becomes the current table.
  int16_t MakeTable(const std::string& name, const std::vector<FieldSpec>& fields,
                    const std::vector<std::string>& rows) {
    // Rows may leave their last fields out: they are blank, as in a record written whole.
    size_t recordLength = 1;
    for (const auto& field : fields)
      recordLength += static_cast<size_t>(field.length);
    std::vector<std::string> records;
    for (const auto& row : rows) {
      std::string record = " " + row;
      if (record.size() < recordLength) record.resize(recordLength, ' ');
      records.push_back(record);
    }
    Write(name + ".DBF", TableBytes(fields, records));
    const int16_t table = OpenTable(name.c_str(), 0);
    EXPECT_GE(table, 0) << name;
    return table;
  }

  // Records of one character field of the given width.
  int16_t MakeTextTable(const std::string& name, int width, const std::vector<std::string>& keys) {
    std::vector<std::string> rows;
    for (auto key : keys) {
      key.resize(static_cast<size_t>(width), ' ');
      rows.push_back(key);
    }
    return MakeTable(name, {{"NAME", 'C', width}}, rows);
  }

  int16_t Create(const std::string& file, const std::string& expression, bool unique = false) {
    engine.lastError = kSuccess;
    return CreateIndex(file.c_str(), expression.c_str(), unique, false);
  }

  FilePage PageOf(const std::string& file, int32_t n) {
    const std::string bytes = Content(file);
    FilePage page;
    const size_t base = static_cast<size_t>(n) * 512;
    if (bytes.size() < base + 512) {
      ADD_FAILURE() << "no page " << n;
      return page;
    }
    const std::string header = bytes.substr(0, 512);
    const int keyLength = static_cast<int16_t>(GetLe(header, 12, 2));
    const int entrySize = static_cast<int16_t>(GetLe(header, 18, 2));
    // An index marked for wide children (keysPerPage + 0x4000) keeps the high half of a last
    // child at offset 510 in bytes 2..3 of the page.
    const bool wide = (GetLe(header, 14, 2) & 0x4000) != 0;
    page.keyCount = static_cast<int16_t>(GetLe(bytes, base, 2));
    for (int i = 0; i <= page.keyCount; ++i) {
      const size_t at = base + 6 + static_cast<size_t>(i * entrySize);
      // The extra pointer of a full page at offset 510 has only its low half in the page.
      const int width = at + 4 <= base + 512 ? 4 : 2;
      uint32_t child = GetLe(bytes, at, width);
      if (width == 2 && wide) child |= GetLe(bytes, base + 2, 2) << 16;
      if (i == 0 && child == 0) {
        page.children.clear();
      } else if (i == 0 || !page.children.empty()) {
        page.children.push_back(static_cast<int32_t>(child));
      }
      if (i < page.keyCount) {
        page.records.push_back(static_cast<int32_t>(GetLe(bytes, at + 4, 4)));
        page.keys.push_back(bytes.substr(at + 8, static_cast<size_t>(keyLength)));
      }
    }
    if (page.leaf()) page.children.clear();
    return page;
  }

  int32_t HeaderField(const std::string& file, size_t offset, int width) {
    return static_cast<int32_t>(GetLe(Content(file), offset, width));
  }

  // Record numbers in key order, by IndexFirst and IndexSkip(1).
  std::vector<int32_t> Walk(int16_t index) {
    std::vector<int32_t> records;
    if (IndexFirst(index) != kKeyFound) return records;
    do {
      const uint8_t* entry = IndexCurrentEntry(index);
      if (entry == nullptr) break;
      records.push_back(EntryRecord(entry));
    } while (IndexSkip(index, 1) == 1 && records.size() < 1000000);
    return records;
  }

  // Entries in key order as (key as the page holds it in memory, record number).
  std::vector<std::pair<std::string, int32_t>> WalkEntries(int16_t index) {
    std::vector<std::pair<std::string, int32_t>> entries;
    const auto keyLength = static_cast<size_t>(IndexAt(index)->header.keyLength);
    if (IndexFirst(index) != kKeyFound) return entries;
    do {
      const uint8_t* entry = IndexCurrentEntry(index);
      if (entry == nullptr) break;
      entries.emplace_back(std::string(reinterpret_cast<const char*>(EntryKey(entry)), keyLength),
                           EntryRecord(entry));
    } while (IndexSkip(index, 1) == 1 && entries.size() < 1000000);
    return entries;
  }

  // Writes record n (out of range: an append) with the text `row` after the deletion flag,
  // padded with blanks; WriteRecord's answer.
  int16_t WriteRow(int32_t n, const std::string& row, char flag = ' ') {
    TableSlot* table = CurrentTable();
    std::string record = flag + row;
    record.resize(static_cast<size_t>(table->recordLength), ' ');
    std::memcpy(WorkingRecord(table), record.data(), record.size());
    return WriteRecord(n);
  }

  // The record number of the index's current entry, 0 without one.
  int32_t CurrentRecordOf(int16_t index) {
    const uint8_t* entry = IndexCurrentEntry(index);
    return entry == nullptr ? 0 : EntryRecord(entry);
  }
};

}  // namespace tarnwick::testing
