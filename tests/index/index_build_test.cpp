// Building an index file: the tree's shape page by page, the key sort with several runs, the
// sort file's place and safety, and the build's failures.
#include "index/index_build.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "index/index_verify.h"
#include "index_fixture.h"
#include "storage/file_layer.h"
#include "table/record_storage.h"

namespace tarnwick {
namespace {

using testing::FilePage;
using testing::IndexTest;

// Keys K0000, K0001, ... padded to the field width; record r holds key number order[r-1].
std::vector<std::string> NumberedKeys(int count, bool reversed = false) {
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "K%04d", reversed ? count - 1 - i : i);
    keys.push_back(text);
  }
  return keys;
}

class IndexBuildTest : public IndexTest {};

TEST_F(IndexBuildTest, EmptyTableGivesHeaderAndOneEmptyLeaf) {
  MakeTextTable("t", 10, {});
  ASSERT_EQ(Create("t", "NAME"), 0);
  const std::string bytes = Content("T.NDX");
  ASSERT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(HeaderField("T.NDX", 0, 4), 1);    // rootPage
  EXPECT_EQ(HeaderField("T.NDX", 4, 4), 2);    // pageCount
  EXPECT_EQ(HeaderField("T.NDX", 8, 4), 0);    // reserved
  EXPECT_EQ(HeaderField("T.NDX", 12, 2), 10);  // keyLength
  EXPECT_EQ(HeaderField("T.NDX", 14, 2), 28);  // keysPerPage
  EXPECT_EQ(HeaderField("T.NDX", 16, 2), 0);   // numericKeys
  EXPECT_EQ(HeaderField("T.NDX", 18, 2), 18);  // entrySize
  EXPECT_EQ(HeaderField("T.NDX", 22, 2), 0);   // not unique
  EXPECT_EQ(bytes.substr(24, 5), std::string("NAME\0", 5));
  EXPECT_EQ(PageOf("T.NDX", 1).keyCount, 0);
  EXPECT_EQ(IndexFirst(0), kPastAll);
  EXPECT_EQ(IndexLast(0), kPastAll);
}

TEST_F(IndexBuildTest, FewerRecordsThanAPageGiveOneRootLeaf) {
  MakeTextTable("t", 10, {"CAROL", "ALICE", "BOB"});
  ASSERT_EQ(Create("t", "NAME", true), 0);
  EXPECT_EQ(HeaderField("T.NDX", 0, 4), 1);
  EXPECT_EQ(HeaderField("T.NDX", 4, 4), 2);
  EXPECT_EQ(HeaderField("T.NDX", 22, 2), 0x0100);
  const FilePage leaf = PageOf("T.NDX", 1);
  EXPECT_EQ(leaf.keyCount, 3);
  EXPECT_EQ(leaf.records, (std::vector<int32_t>{2, 3, 1}));
  EXPECT_EQ(leaf.keys[0], "ALICE     ");
}

TEST_F(IndexBuildTest, TwentyNineRecordsWithTwentyEightKeysPerPage) {
  MakeTextTable("t", 10, NumberedKeys(29, true));
  ASSERT_EQ(Create("t", "NAME"), 0);
  EXPECT_EQ(HeaderField("T.NDX", 0, 4), 3);
  EXPECT_EQ(HeaderField("T.NDX", 4, 4), 4);
  EXPECT_EQ(Content("T.NDX").size(), 4u * 512);
  const FilePage first = PageOf("T.NDX", 1);
  EXPECT_EQ(first.keyCount, 28);
  EXPECT_TRUE(first.leaf());
  EXPECT_EQ(first.records.front(), 29);  // K0000 is the last record
  EXPECT_EQ(PageOf("T.NDX", 2).keyCount, 1);
  EXPECT_EQ(PageOf("T.NDX", 2).records, std::vector<int32_t>{1});
  const FilePage root = PageOf("T.NDX", 3);
  EXPECT_EQ(root.keyCount, 1);
  EXPECT_EQ(root.children, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(root.records, std::vector<int32_t>{0});
  EXPECT_EQ(root.keys[0], "K0027     ");  // the last key of page 1
}

TEST_F(IndexBuildTest, TwentyRecordsWithFourKeysPerPage) {
  SetKeysPerPageForTesting(4);
  MakeTextTable("t", 10, NumberedKeys(20));
  ASSERT_EQ(Create("t", "NAME"), 0);
  EXPECT_EQ(HeaderField("T.NDX", 14, 2), 4);
  EXPECT_EQ(HeaderField("T.NDX", 0, 4), 6);
  EXPECT_EQ(HeaderField("T.NDX", 4, 4), 7);
  for (int32_t p = 1; p <= 5; ++p) {
    const FilePage leaf = PageOf("T.NDX", p);
    EXPECT_TRUE(leaf.leaf()) << p;
    EXPECT_EQ(leaf.keyCount, 4) << p;
    EXPECT_EQ(leaf.records.front(), 4 * (p - 1) + 1) << p;
  }
  const FilePage root = PageOf("T.NDX", 6);
  EXPECT_EQ(root.keyCount, 4);
  EXPECT_EQ(root.children, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(root.keys[3], "K0015     ");
  std::vector<int32_t> expected(20);
  for (int i = 0; i < 20; ++i)
    expected[static_cast<size_t>(i)] = i + 1;
  EXPECT_EQ(Walk(0), expected);
}

TEST_F(IndexBuildTest, ThreeLevelsWithFourKeysPerPage) {
  // 4 keys per page: 27 full leaves and one of 2 keys. Every level of the finished tree must
  // route to every record exactly once and in order.
  SetKeysPerPageForTesting(4);
  MakeTextTable("t", 10, NumberedKeys(110, true));
  ASSERT_EQ(Create("t", "NAME"), 0);
  std::vector<int32_t> expected;
  for (int32_t r = 110; r >= 1; --r)
    expected.push_back(r);
  EXPECT_EQ(Walk(0), expected);
  const int32_t pages = HeaderField("T.NDX", 4, 4);
  EXPECT_EQ(static_cast<int32_t>(Content("T.NDX").size()), pages * 512);
  EXPECT_EQ(HeaderField("T.NDX", 0, 4), pages - 1);  // the root is written last
}

TEST_F(IndexBuildTest, NumericAndDateKeysAreRealsInTheFile) {
  MakeTable("t", {{"AMOUNT", 'N', 6, 1}, {"BORN", 'D', 8}},
            {"   1.0        ", "  -2.5        ", "  10.0        "});
  ASSERT_EQ(Create("t", "AMOUNT"), 0);
  EXPECT_EQ(HeaderField("T.NDX", 12, 2), 8);
  EXPECT_EQ(HeaderField("T.NDX", 16, 2), 1);
  EXPECT_EQ(HeaderField("T.NDX", 18, 2), 16);
  EXPECT_EQ(HeaderField("T.NDX", 14, 2), 31);
  const FilePage leaf = PageOf("T.NDX", 1);
  EXPECT_EQ(leaf.records, (std::vector<int32_t>{2, 1, 3}));
  EXPECT_EQ(leaf.keys[1], std::string("\x3F\xF0\0\0\0\0\0\0", 8));
  EXPECT_EQ(IndexKeyType(0), 'N');
  // Blank dates sort after every real date.
  ASSERT_EQ(Create("d", "BORN"), 1);
  EXPECT_EQ(IndexKeyType(1), 'D');
}

TEST_F(IndexBuildTest, EqualKeysFromOneRunFollowTheBytesOfTheirRecordNumbers) {
  // Record numbers are stored least significant byte first: record 256 (00 01 00 00) sorts
  // before record 1 (01 00 00 00) among equal character keys.
  std::vector<std::string> keys(300, "SAME");
  MakeTextTable("t", 4, keys);
  ASSERT_EQ(Create("t", "NAME"), 0);
  const std::vector<int32_t> order = Walk(0);
  ASSERT_EQ(order.size(), 300u);
  EXPECT_EQ(order[0], 256);
  EXPECT_EQ(order[1], 1);
}

// The order of a build from one run is the byte order of key and record number bytes, whatever
// the key length: the run sort compares the first 8 of these bytes as numbers, so keys shorter
// and longer than that are both checked. (Across several runs, equal keys come in the merge's
// order, pinned further down.)
TEST_F(IndexBuildTest, KeysOfEveryLengthComeInTheOrderOfTheirBytes) {
  for (const int width : {1, 3, 4, 5, 9}) {
    SCOPED_TRACE(width);
    std::vector<std::string> keys;
    for (int i = 0; i < 600; ++i) {
      std::string key;
      for (int k = 0; k < width; ++k)
        key += static_cast<char>('A' + (((i * 37 % 600) / 3) >> k) % 2);  // threes of equal keys
      keys.push_back(key);
    }
    MakeTextTable("t", width, keys);
    std::remove("T.NDX");
    ASSERT_EQ(Create("t", "NAME"), 0);
    std::vector<int32_t> expected(keys.size());
    for (size_t i = 0; i < expected.size(); ++i)
      expected[i] = static_cast<int32_t>(i + 1);
    // Equal keys follow their record numbers' bytes as stored: least significant first.
    auto bytes = [&](int32_t n) {
      std::string b = keys[static_cast<size_t>(n - 1)];
      for (int k = 0; k < 4; ++k)
        b += static_cast<char>((n >> (8 * k)) & 0xFF);
      return b;
    };
    std::sort(expected.begin(), expected.end(),
              [&](int32_t a, int32_t b) { return bytes(a) < bytes(b); });
    EXPECT_EQ(Walk(0), expected);
    CloseAllTables();
  }
}

TEST_F(IndexBuildTest, SortAcrossSeveralRuns) {
  // A 280-byte buffer holds 20 key records of 14 bytes: 300 records make 15 runs, merged.
  SetSortBufferLimitForTesting(280);
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "K%04d", (i * 7919) % 300);  // a permutation
    keys.push_back(text);
  }
  MakeTextTable("t", 10, keys);
  ASSERT_EQ(Create("t", "NAME"), 0);
  const std::vector<int32_t> order = Walk(0);
  ASSERT_EQ(order.size(), 300u);
  for (size_t i = 1; i < order.size(); ++i) {
    EXPECT_LT(keys[static_cast<size_t>(order[i - 1] - 1)], keys[static_cast<size_t>(order[i] - 1)]);
  }
  // The sort file is gone after the build.
  EXPECT_NE(access(dir_.File("XYZ0123456.789").c_str(), F_OK), 0);
}

// Equal keys spread over many runs come out of the merge in one fixed order (the order of the
// runs as the merge keeps them), which the files record: the bytes of such builds are pinned.
TEST_F(IndexBuildTest, EqualKeysAcrossRunsMergeInTheirFixedOrder) {
  auto fnv = [](const std::string& bytes) {
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes)
      h = (h ^ c) * 16777619u;
    return h;
  };
  const struct {
    const char* what;
    char type;
    int32_t limit;
    uint32_t expected;
  } cases[] = {{"character keys", 'C', 280, 439720327u},
               {"numeric keys", 'N', 280, 2751778013u},
               {"character keys, 17 runs", 'C', 260, 1378265046u}};
  for (const auto& c : cases) {
    SetSortBufferLimitForTesting(c.limit);
    std::vector<std::string> rows;
    for (int i = 0; i < 300; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "%6d", (i * 7919) % 13);  // 13 keys, each many times
      rows.push_back(text);
    }
    MakeTable("t", {{"K", c.type, 6}}, rows);
    std::remove("T.NDX");  // a build over an existing index would count on its changes
    ASSERT_EQ(Create("t", "K"), 0) << c.what;
    EXPECT_EQ(Walk(0).size(), 300u) << c.what;
    CloseAllTables();
    EXPECT_EQ(fnv(Content("T.NDX")), c.expected) << c.what;
  }
}

TEST_F(IndexBuildTest, MoreRunsThanOneMergeTakesAreMergedInPasses) {
  // 100 bytes hold 7 key records of 14 bytes, and a merge takes at most 7 runs: 49 records are
  // one merge; 50 make 8 runs, merged into 2 longer ones first; 400 make 58 runs, merged in two
  // passes (58 -> 9 -> 2) before the last merge. Keys with many equal ones, in every order.
  SetSortBufferLimitForTesting(100);
  for (const int n : {49, 50, 400}) {
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i)
      keys.push_back(testing::Numbered((i * 7919) % 37));
    MakeTextTable("t", 10, keys);
    std::remove("T.NDX");
    ASSERT_EQ(Create("t", "NAME"), 0) << n;
    const std::vector<int32_t> order = Walk(0);
    ASSERT_EQ(order.size(), static_cast<size_t>(n)) << n;
    std::vector<int32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(sorted[static_cast<size_t>(i)], i + 1) << n;  // every record once
    for (size_t i = 1; i < order.size(); ++i) {
      EXPECT_LE(keys[static_cast<size_t>(order[i - 1] - 1)],
                keys[static_cast<size_t>(order[i] - 1)])
          << n;
    }
    EXPECT_EQ(VerifyIndex(0), 0) << n;
    EXPECT_NE(access(dir_.File("XYZ0123456.789").c_str(), F_OK), 0) << n;
    CloseAllTables();
  }
}

TEST_F(IndexBuildTest, SortFileGoesBesideTheIndexAndNeverThroughALink) {
  SetSortBufferLimitForTesting(200);
  ASSERT_EQ(mkdir(dir_.File("sub").c_str(), 0700), 0);
  MakeTextTable("t", 10, NumberedKeys(40));
  // A stale sort file in the index's folder is replaced; one in the current folder is not
  // touched; a link planted under the name is removed, not written through.
  testing::WriteFileBytes(dir_.File("XYZ0123456.789"), "keep");
  testing::WriteFileBytes(dir_.File("victim"), "victim");
  ASSERT_EQ(symlink(dir_.File("victim").c_str(), dir_.File("sub/XYZ0123456.789").c_str()), 0);
  ASSERT_EQ(Create("sub/t", "NAME"), 0);
  EXPECT_EQ(Content("XYZ0123456.789"), "keep");
  EXPECT_EQ(Content("victim"), "victim");
  struct stat info;
  EXPECT_NE(lstat(dir_.File("sub/XYZ0123456.789").c_str(), &info), 0);
  EXPECT_EQ(Walk(0).size(), 40u);
}

TEST_F(IndexBuildTest, SortFileThatCannotBeCreated) {
  SetSortBufferLimitForTesting(200);
  MakeTextTable("t", 10, NumberedKeys(40));
  // A folder under a sort file's name cannot be removed or replaced by a file: the build takes
  // the next name. With every name taken, it fails.
  ASSERT_EQ(mkdir(dir_.File("XYZ0123456.789").c_str(), 0700), 0);
  ASSERT_EQ(Create("t", "NAME"), 0);
  EXPECT_EQ(Walk(0).size(), 40u);
  for (int n = 790; n < 789 + kSortFileNames; ++n) {
    ASSERT_EQ(mkdir(dir_.File("XYZ0123456." + std::to_string(n)).c_str(), 0700), 0);
  }
  EXPECT_EQ(Create("t", "NAME"), -1);
  EXPECT_EQ(engine.lastError, kCannotOpen);
}

TEST_F(IndexBuildTest, UniqueIndexRefusesEqualKeys) {
  MakeTextTable("t", 10, {"ANN", "BOB", "ANN"});
  EXPECT_EQ(Create("t", "NAME", true), -1);
  EXPECT_EQ(engine.lastError, kDuplicateKey);
  EXPECT_EQ(Create("t", "NAME", false), 0);
}

TEST_F(IndexBuildTest, KeysThatAreNoTextOfOneToAHundredCharacters) {
  MakeTable("t", {{"NAME", 'C', 100}, {"FLAG", 'L', 1}}, {std::string(100, 'x') + "T"});
  const struct {
    const char* expression;
    int16_t code;
  } cases[] = {{"NAME = NAME", kBadKeyLength}, {"NAME+\"Z\"", kBadKeyLength}, {"NOSUCH", -580}};
  for (const auto& c : cases) {
    EXPECT_EQ(Create("k", c.expression), -1) << c.expression;
    EXPECT_EQ(engine.lastError, c.code) << c.expression;
  }
  EXPECT_EQ(Create("k", "NAME"), 0);
}

TEST_F(IndexBuildTest, NoTableAndNamesAlreadyOpen) {
  EXPECT_EQ(Create("t", "NAME"), -1);
  EXPECT_EQ(engine.lastError, kCannotCreate);
  MakeTextTable("t", 10, {"A"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  engine.lastError = kSuccess;
  EXPECT_EQ(CreateIndex("T.ndx", "NAME", false, true), -1);
  EXPECT_EQ(engine.lastError, kCannotCreate);
  // Overwriting closes the open one and builds it again.
  EXPECT_EQ(CreateIndex("t", "NAME", false, false), 0);
  EXPECT_EQ(CurrentTable()->activeIndex, 0);
}

TEST_F(IndexBuildTest, FailedCreateClosesNoHandleItDoesNotOwn) {
  MakeTextTable("t", 10, {"A"});
  // The file cannot be created (no such folder): the slot is freed with its handle still -1.
  EXPECT_EQ(Create("nofolder/x", "NAME"), -1);
  EXPECT_EQ(engine.lastError, kCannotCreate);
  EXPECT_EQ(CurrentTable()->indexChain, -1);
  // Standard input is still open.
  EXPECT_NE(fcntl(0, F_GETFD), -1);
}

TEST_F(IndexBuildTest, ExtraPointerAboveSixteenBitsMarksTheIndex) {
  // Key length 4: entry size 12 and 42 keys, so a full inner page's extra pointer begins at
  // offset 510. Page numbers start high enough for the 43rd leaf to be numbered above 65535:
  // the index is marked (keysPerPage + 0x4000) and the high half lies in bytes 2..3 of the page.
  std::vector<std::string> keys;
  for (int i = 0; i < 43 * 42; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", i);
    keys.push_back(text);
  }
  const struct {
    int32_t first;
    int32_t keysPerPageField;
  } cases[] = {{65500, 0x4000 + 42}, {65400, 42}};
  for (const auto& c : cases) {
    SetFirstPageForTesting(c.first);
    MakeTextTable("t", 4, keys);
    std::remove("T.NDX");
    ASSERT_EQ(Create("t", "NAME"), 0) << c.first;
    EXPECT_EQ(Walk(0).size(), keys.size()) << c.first;
    EXPECT_EQ(VerifyIndex(0), 0) << c.first;
    CloseAllTables();
    EXPECT_EQ(HeaderField("T.NDX", 14, 2), c.keysPerPageField) << c.first;
    // The first inner page, written after the 43rd leaf, is full: that leaf is its last child.
    const FilePage inner = PageOf("T.NDX", c.first + 43);
    ASSERT_EQ(inner.keyCount, 42) << c.first;
    ASSERT_EQ(inner.children.size(), 43u) << c.first;
    EXPECT_EQ(inner.children.back(), c.first + 42) << c.first;
  }
}

TEST_F(IndexBuildTest, RebuildLeavesTheRecordNumberAndBlanksTheBuffer) {
  MakeTextTable("t", 10, {"B", "A"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  ASSERT_EQ(ReadRecord(2), 0);
  ASSERT_EQ(RebuildIndexes(-1), 0);
  EXPECT_EQ(CurrentTable()->currentRecord, 2);
  EXPECT_EQ(std::string(WorkingRecord(CurrentTable()), 11), std::string(11, ' '));
}

TEST_F(IndexBuildTest, RebuildingAnotherTablesIndexLeavesTheCurrentTableAlone) {
  MakeTextTable("t", 10, {"B", "A"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  const int16_t indexed = engine.currentTable;
  MakeTextTable("u", 10, {"X"});
  const int16_t other = engine.currentTable;
  ASSERT_NE(other, indexed);
  ASSERT_EQ(ReadRecord(1), 0);
  const std::string record(WorkingRecord(CurrentTable()), 11);
  ASSERT_EQ(RebuildIndexes(0), 0);
  EXPECT_EQ(engine.currentTable, other);
  EXPECT_EQ(std::string(WorkingRecord(CurrentTable()), 11), record);
  EXPECT_EQ(std::string(WorkingRecord(TableAt(indexed)), 11), std::string(11, ' '));
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{2, 1}));
}

TEST_F(IndexBuildTest, PackRebuildsTheIndexes) {
  MakeTextTable("t", 10, {"C", "A", "B"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  ASSERT_EQ(DeleteRecord(2), 0);
  ASSERT_EQ(PackTable(), 0);
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{2, 1}));
}

}  // namespace
}  // namespace tarnwick
