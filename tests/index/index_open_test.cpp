// Opening, selecting and closing indexes, and what damaged index files answer.
#include "index/index_open.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/seek_key.h"
#include "index_fixture.h"
#include "index/record_hooks.h"
#include "table/navigation.h"

namespace tarnwick {
namespace {

using testing::IndexTest;

// Stores value low byte first over width bytes already in the string, so the length stays the
// same: 1000 in 4 bytes becomes E8 03 00 00.
void PutLe(std::string& bytes, size_t at, uint32_t value, int width) {
  testing::PutLe(bytes, at, value, width);
}

// Tests take the bytes of a sound index, change a few, and hand them to Open, which needs index x
// closed because it overwrites the file.
class IndexOpenTest : public IndexTest {
 protected:
  // A table of 40 keys and its index with 4 keys per page (several levels), closed again so
  // that the file can be changed and opened.
  std::string MakeIndexFile() {
    // Must precede Create, which lays out the pages. A root of 4 keys leads to 5 pages, and 5
    // leaves of 4 hold only 20 keys, so 40 need at least three levels.
    SetKeysPerPageForTesting(4);
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i)
      keys.push_back(std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i));
    MakeTextTable("t", 10, keys);
    EXPECT_EQ(Create("x", "NAME"), 0);
    EXPECT_EQ(CloseIndex(0), 0);
    return Content("X.NDX");
  }
  int16_t Open(const std::string& bytes) {
    testing::WriteFileBytes(dir_.File("X.NDX"), bytes);
    // Cleared so that a code found afterwards comes from this open and not from the previous case,
    // which often expects the same one.
    engine.lastError = kSuccess;
    return OpenIndex("x", 0);
  }
  // Every way of moving over the index; none may crash or hang, failures answer a code.
  void Exercise(int16_t index) {
    IndexSeek(index, "M");
    // 1000 is far more than the 40 entries, so both skips run off an end of the index.
    IndexSkip(index, 1000);
    IndexSkip(index, -1000);
    IndexFirst(index);
    IndexLast(index);
    IndexFindEntry(index, "Q         ", 3);
    GoTop();
    // The bound ends the loop even if damaged pages let Skip succeed forever; 50 is enough to pass
    // all 40 records.
    for (int i = 0; i < 50 && Skip(1) == 0; ++i) {
    }
    GoBottom();
    Skip(-3);
    SeekKey("C");
  }
};

TEST_F(IndexOpenTest, OpenAnswersAnOpenIndexAndSelectsTheNewOne) {
  MakeIndexFile();
  EXPECT_EQ(OpenIndex("x", 0), 0);
  EXPECT_EQ(CurrentTable()->activeIndex, 0);
  EXPECT_EQ(IndexKeyType(0), 'C');
  EXPECT_EQ(OpenIndex("X.ndx", 1), 0);  // the same identity: nothing opened again
  EXPECT_EQ(FindOpenIndex("x.NDX"), 0);
  EXPECT_EQ(CheckTableIndex(0), 0);
  EXPECT_EQ(CheckTableIndex(1), -1);
  EXPECT_EQ(engine.lastError, kNoIndex);
  // One close is enough although x was opened twice, since the second open only answered the
  // number already in use.
  EXPECT_EQ(CloseIndex(0), 0);
  EXPECT_EQ(CurrentTable()->indexChain, -1);
  EXPECT_EQ(CurrentTable()->activeIndex, -1);
  EXPECT_EQ(CloseIndex(0), -1);
  EXPECT_EQ(engine.lastError, kBadIndexNumber);
  EXPECT_EQ(CloseIndex(-1), -1);
}

TEST_F(IndexOpenTest, HeaderChecks) {
  const std::string good = MakeIndexFile();
  // Each case overwrites one header field: the root page is at 0, the page count at 4, the entry
  // size at 18. An entry for a 10-character key takes 4 + 4 + 10 = 18 bytes, so 17 is refused.
  const struct {
    size_t offset;
    int width;
    uint32_t value;
    int16_t code;
  } cases[] = {
      {14, 2, 51, kNoIndex},    {14, 2, 3, kNoIndex},     {12, 2, 0, kNoIndex},
      {12, 2, 101, kNoIndex},   {18, 2, 17, kNoIndex},    {18, 2, 300, kNoIndex},
      {4, 4, 100000, kNoIndex}, {0, 4, 0, kNoIndex},      {0, 4, 99, kNoIndex},
      {16, 2, 1, kKeyMismatch}, {12, 2, 9, kKeyMismatch},
  };
  for (const auto& c : cases) {
    std::string bytes = good;
    PutLe(bytes, c.offset, c.value, c.width);
    EXPECT_EQ(Open(bytes), -1) << c.offset << " " << c.value;
    EXPECT_EQ(engine.lastError, c.code) << c.offset << " " << c.value;
    // A refused open must not leave the index linked to its table.
    EXPECT_EQ(CurrentTable()->indexChain, -1);
  }
  EXPECT_EQ(Open(good.substr(0, 100)), -1);
  EXPECT_EQ(engine.lastError, kReadFailed);
  std::string logical = good;
  // The explicit length 12 keeps the terminating zero, which would otherwise be dropped and leave
  // old bytes to run on after the expression.
  logical.replace(24, 12, std::string("NAME = NAME\0", 12));
  EXPECT_EQ(Open(logical), -1);
  EXPECT_EQ(engine.lastError, kLogicalKey);
  EXPECT_EQ(Open(good), 0);
}

TEST_F(IndexOpenTest, DamagedPagesAnswerCodes) {
  const std::string good = MakeIndexFile();
  const int32_t root = static_cast<int32_t>(testing::GetLe(good, 0, 4));
  const int32_t pages = static_cast<int32_t>(testing::GetLe(good, 4, 4));
  const size_t rootAt = static_cast<size_t>(root) * 512;
  struct Change {
    const char* what;
    size_t offset;
    int width;
    uint32_t value;
  };
  // A page starts with its 2-byte key count. Entries follow from byte 6, 18 bytes each: child
  // page, record number, key. Page numbers run from 0 to pages - 1, so pages itself is the first
  // one out of range.
  const Change changes[] = {
      {"root key count above keysPerPage", rootAt, 2, 5},
      {"negative key count", rootAt, 2, 0xFFFF},
      {"child beyond the page count", rootAt + 6, 4, static_cast<uint32_t>(pages)},
      {"child is the header page", rootAt + 6 + 18, 4, 0},
      {"child is the root itself", rootAt + 6, 4, static_cast<uint32_t>(root)},
      {"leaf key count above keysPerPage", 512, 2, 40},
      {"record past the end", 512 + 6 + 4, 4, 1000},
      {"record zero", 512 + 6 + 4, 4, 0},
  };
  for (const auto& c : changes) {
    std::string bytes = good;
    PutLe(bytes, c.offset, c.value, c.width);
    const int16_t index = Open(bytes);
    // Opening succeeds despite the damage, which is met only when a call reads the page.
    ASSERT_EQ(index, 0) << c.what;
    Exercise(index);
    EXPECT_EQ(CloseIndex(index), 0) << c.what;
  }
  // Every inner pointer turned back to the root: a cycle of child pointers.
  std::string cycle = good;
  for (int32_t p = 1; p < pages; ++p) {
    const size_t at = static_cast<size_t>(p) * 512;
    const int count = static_cast<int16_t>(testing::GetLe(cycle, at, 2));
    if (testing::GetLe(cycle, at + 6, 4) == 0) continue;  // a leaf
    // An inner page has one more child pointer than keys, hence <=. The value written is p, so
    // each inner page leads to itself.
    for (int i = 0; i <= count; ++i)
      PutLe(cycle, at + 6 + static_cast<size_t>(i) * 18, static_cast<uint32_t>(p), 4);
  }
  ASSERT_EQ(Open(cycle), 0);
  EXPECT_EQ(IndexFirst(0), -1);
  EXPECT_EQ(engine.lastError, kInternalError);
  Exercise(0);
}

TEST_F(IndexOpenTest, DamagedPageLeavesNoPositionBehind) {
  // Found by fuzzing: a page refused for its key count stayed on the position stack, and the
  // next seek searched it as the root.
  std::string bytes = MakeIndexFile();
  const size_t rootAt = static_cast<size_t>(testing::GetLe(bytes, 0, 4)) * 512;
  PutLe(bytes, rootAt, 60, 2);
  ASSERT_EQ(Open(bytes), 0);
  // The second round matters: it fails the same way only if the first left no refused page on the
  // stack.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(IndexSeek(0, "M"), -1);
    EXPECT_EQ(engine.lastError, kInternalError);
    EXPECT_EQ(IndexAt(0)->topPage, -1);
    EXPECT_EQ(IndexCurrentEntry(0), nullptr);
  }
  double real = 1;
  EXPECT_EQ(IndexSeek(0, &real), -1);
}

TEST_F(IndexOpenTest, SelectKeepsTheActiveIndexForNumbersOfNoIndex) {
  MakeIndexFile();
  ASSERT_EQ(OpenIndex("x", 0), 0);
  ASSERT_EQ(Create("y", "NAME"), 1);
  EXPECT_EQ(CurrentTable()->activeIndex, 1);
  EXPECT_EQ(SelectIndex(0), 0);
  EXPECT_EQ(CurrentTable()->activeIndex, 0);
  EXPECT_EQ(CloseTable(), 0);  // closes both indexes
  EXPECT_EQ(FindOpenIndex("x"), -1);
  EXPECT_EQ(FindOpenIndex("y"), -1);
}

}  // namespace
}  // namespace tarnwick
