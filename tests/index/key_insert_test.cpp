// Inserting keys: the split of a full page checked page by page (a leaf, the root, an inner page
// whose last child must move with its upper half), equal keys, unique indexes, and the last
// child of a full page that cannot hold a page number above 65535.
#include "index/key_insert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "index/index_verify.h"
#include "index_fixture.h"
#include "index/record_hooks.h"

namespace tarnwick {
namespace {

using testing::FilePage;
using testing::IndexTest;
using testing::Numbered;
using testing::NumberedKeys;

std::vector<std::string> KeysFrom(int first, int count) {
  std::vector<std::string> keys;
  for (int i = first; i < first + count; ++i)
    keys.push_back(Numbered(i));
  return keys;
}

class KeyInsertTest : public IndexTest {};

// A full root leaf of 28 keys takes a key at entry 20: the page keeps its number with the upper
// 14 keys and the new one, the lower 14 go to a new page at the end, and a new root above them
// holds the 14th key.
TEST_F(KeyInsertTest, FullRootLeafSplitsAtEntryTwenty) {
  MakeTextTable("t", 10, NumberedKeys(28));
  ASSERT_EQ(Create("t", "NAME"), 0);
  ASSERT_EQ(HeaderField("T.NDX", 4, 4), 2);
  ASSERT_EQ(IndexSeek(0, Numbered(19, "A").c_str()), kGreaterFound);
  ASSERT_EQ(TopBuffer(0)->currentEntry, 20);

  ASSERT_EQ(WriteRow(0, Numbered(19, "A")), 0);  // record 29
  EXPECT_EQ(HeaderField("T.NDX", 0, 4), 3);      // rootPage
  EXPECT_EQ(HeaderField("T.NDX", 4, 4), 4);      // pageCount: grew by 2
  EXPECT_EQ(Content("T.NDX").size(), 4u * 512);

  const FilePage upper = PageOf("T.NDX", 1);
  EXPECT_TRUE(upper.leaf());
  std::vector<std::string> keys = KeysFrom(14, 6);
  keys.push_back(Numbered(19, "A"));
  for (const auto& k : KeysFrom(20, 8))
    keys.push_back(k);
  EXPECT_EQ(upper.keys, keys);
  EXPECT_EQ(upper.records[6], 29);

  const FilePage lower = PageOf("T.NDX", 2);
  EXPECT_TRUE(lower.leaf());
  EXPECT_EQ(lower.keys, KeysFrom(0, 14));
  EXPECT_EQ(lower.records.front(), 1);

  const FilePage root = PageOf("T.NDX", 3);
  EXPECT_EQ(root.keyCount, 1);
  EXPECT_EQ(root.children, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(root.keys[0], Numbered(13));
  EXPECT_EQ(root.records[0], 0);
  EXPECT_EQ(Walk(0).size(), 29u);
}

// The same split below a root: the parent gets the entry for the new page, the root stays.
TEST_F(KeyInsertTest, FullLeafBelowTheRootSplits) {
  MakeTextTable("t", 10, NumberedKeys(29));  // page 1 full, page 2 one key, root page 3
  ASSERT_EQ(Create("t", "NAME"), 0);
  ASSERT_EQ(WriteRow(0, Numbered(19, "A")), 0);
  EXPECT_EQ(HeaderField("T.NDX", 0, 4), 3);
  EXPECT_EQ(HeaderField("T.NDX", 4, 4), 5);  // grew by 1
  EXPECT_EQ(PageOf("T.NDX", 1).keyCount, 15);
  EXPECT_EQ(PageOf("T.NDX", 4).keys, KeysFrom(0, 14));
  const FilePage root = PageOf("T.NDX", 3);
  EXPECT_EQ(root.keyCount, 2);
  EXPECT_EQ(root.children, (std::vector<int32_t>{4, 1, 2}));
  EXPECT_EQ(root.keys, (std::vector<std::string>{Numbered(13), Numbered(27)}));
}

// With 4 keys per page, 20 keys make five full leaves under a full root. A key in the first leaf
// splits the leaf and then the root: the root's upper half keeps the root's last child, the
// lower half keeps its own last child as its last, and a new root holds the promoted key.
TEST_F(KeyInsertTest, FullInnerPageSplitKeepsEveryChild) {
  SetKeysPerPageForTesting(4);
  MakeTextTable("t", 10, NumberedKeys(20));
  ASSERT_EQ(Create("t", "NAME"), 0);
  ASSERT_EQ(HeaderField("T.NDX", 0, 4), 6);
  ASSERT_EQ(WriteRow(0, Numbered(1, "A")), 0);  // record 21
  EXPECT_EQ(HeaderField("T.NDX", 0, 4), 9);
  EXPECT_EQ(HeaderField("T.NDX", 4, 4), 10);

  // The leaf: page 1 keeps the upper half and the new key, page 7 the lower half.
  EXPECT_EQ(PageOf("T.NDX", 1).keys,
            (std::vector<std::string>{Numbered(1, "A"), Numbered(2), Numbered(3)}));
  EXPECT_EQ(PageOf("T.NDX", 7).keys, KeysFrom(0, 2));
  // The old root, page 6, keeps its upper keys and its last child (page 5).
  const FilePage upper = PageOf("T.NDX", 6);
  EXPECT_EQ(upper.keys, (std::vector<std::string>{Numbered(11), Numbered(15)}));
  EXPECT_EQ(upper.children, (std::vector<int32_t>{3, 4, 5}));
  // Its lower half, page 8: the new entry for page 7, then page 1, and page 2 as its last child
  // (the key of page 2 went up).
  const FilePage lower = PageOf("T.NDX", 8);
  EXPECT_EQ(lower.keys, (std::vector<std::string>{Numbered(1), Numbered(3)}));
  EXPECT_EQ(lower.children, (std::vector<int32_t>{7, 1, 2}));
  const FilePage root = PageOf("T.NDX", 9);
  EXPECT_EQ(root.keys, std::vector<std::string>{Numbered(7)});
  EXPECT_EQ(root.children, (std::vector<int32_t>{8, 6}));

  std::vector<int32_t> expected = {1, 2, 21};
  for (int32_t r = 3; r <= 20; ++r)
    expected.push_back(r);
  EXPECT_EQ(Walk(0), expected);
}

TEST_F(KeyInsertTest, EqualKeysGoAfterEveryEqualOne) {
  SetKeysPerPageForTesting(4);
  MakeTextTable("t", 10, {"B", "A", "B", "C", "B", "B", "D"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(WriteRow(0, "B"), 0);  // records 8..13
  const auto entries = WalkEntries(0);
  std::vector<int32_t> order;
  for (const auto& [key, record] : entries)
    if (key[0] == 'B') order.push_back(record);
  EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 5, 6, 8, 9, 10, 11, 12, 13}));
}

// Deletions leave inner keys larger than what is left below them. A new key goes where the
// inner keys route it, after the entries equal to it: not in front of the first greater entry
// of the whole index, which may begin the next leaf under an inner key larger than the new one.
TEST_F(KeyInsertTest, NewKeysStayBelowTheInnerKeyThatRoutesThem) {
  SetKeysPerPageForTesting(4);
  // Leaves [A K K M] [N P Q R] under a root whose key for the first leaf is M.
  MakeTextTable("t", 10, {"A", "K", "K", "M", "N", "P", "Q", "R"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  ASSERT_EQ(PageOf("T.NDX", 3).keys[0], "M         ");
  ASSERT_EQ(WriteRow(4, "Z"), 0);  // M leaves the first leaf; the root keeps its key M
  ASSERT_EQ(WriteRow(0, "K"), 0);  // record 9: after the other Ks, still in the first leaf
  ASSERT_EQ(WriteRow(0, "L"), 0);  // record 10: between K and M, so in the first leaf too
  // L filled the first leaf, which split: it keeps its upper half with L, below the key M.
  EXPECT_EQ(PageOf("T.NDX", 1).records, (std::vector<int32_t>{3, 9, 10}));
  EXPECT_EQ(PageOf("T.NDX", 3).keys,
            (std::vector<std::string>{"K         ", "M         ", "P         "}));
  EXPECT_EQ(IndexSeek(0, "L"), kPrefixFound);
  EXPECT_EQ(CurrentRecordOf(0), 10);
  EXPECT_EQ(IndexSeek(0, "LL"), kGreaterFound);
  EXPECT_EQ(CurrentRecordOf(0), 5);  // N
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{1, 2, 3, 9, 10, 5, 6, 7, 8, 4}));
}

TEST_F(KeyInsertTest, InsertKeyResults) {
  MakeTextTable("t", 10, {"A", "B"});
  ASSERT_EQ(Create("t", "NAME", true), 0);
  const std::string b = "B         ";
  const auto* key = reinterpret_cast<const uint8_t*>(b.c_str());
  const std::string before = Content("T.NDX");
  EXPECT_EQ(InsertKey(0, key, 2), kEntryExists);
  // B is the last key: the search for its place runs off the end of the index, and the index
  // still refuses it.
  EXPECT_EQ(InsertKey(0, key, 7), kKeyHeldByOther);
  const std::string a = "A         ";
  EXPECT_EQ(InsertKey(0, reinterpret_cast<const uint8_t*>(a.c_str()), 7), kKeyHeldByOther);
  EXPECT_EQ(Content("T.NDX"), before);
  ASSERT_EQ(CloseIndex(0), 0);
  ASSERT_EQ(Create("n", "NAME"), 0);  // not unique
  EXPECT_EQ(InsertKey(0, key, 7), 0);
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{1, 2, 7}));
  ReleaseIndexPosition(0);
  EXPECT_EQ(InsertEntry(0, key), -1);  // without a position
}

TEST_F(KeyInsertTest, NumericKeysAreInsertedInFileForm) {
  MakeTable("t", {{"AMOUNT", 'N', 5, 0}}, {"   42", "    7"});
  ASSERT_EQ(Create("t", "AMOUNT"), 0);
  ASSERT_EQ(WriteRow(0, "    1"), 0);
  const FilePage leaf = PageOf("T.NDX", 1);
  EXPECT_EQ(leaf.records, (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(leaf.keys[0], std::string("\x3F\xF0\0\0\0\0\0\0", 8));
}

// Key length 4: entry size 12 and 42 keys per page, so the last child of a full inner page
// begins at offset 510. With 42 full leaves numbered from 65500 the root holds 41 keys and its
// last child is page 65541; one more key fills the root, which moves that child to offset 510:
// the index is marked for wide children and the child reads back whole. From 65000 nothing
// needs the mark.
TEST_F(KeyInsertTest, LastChildAboveSixteenBitsIsNeverStoredTruncated) {
  std::vector<std::string> keys;
  for (int i = 0; i < 42 * 42; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", i * 2);
    keys.push_back(text);
  }
  for (const int32_t first : {65500, 65000}) {
    SetFirstPageForTesting(first);
    MakeTextTable("t", 4, keys);
    ASSERT_EQ(Create("t", "NAME"), 0);
    ASSERT_EQ(PageOf("T.NDX", HeaderField("T.NDX", 0, 4)).keyCount, 41);
    ASSERT_EQ(HeaderField("T.NDX", 14, 2), 42);
    EXPECT_EQ(WriteRow(0, "0001"), 0);
    EXPECT_EQ(Walk(0).size(), keys.size() + 1);
    EXPECT_EQ(VerifyIndex(0), 0);
    CloseAllTables();
    EXPECT_EQ(HeaderField("T.NDX", 14, 2), first == 65500 ? 0x4000 + 42 : 42);
  }
}

}  // namespace
}  // namespace tarnwick
