// Deleting keys: emptied pages dropped from their parents (never merged or freed), an emptied
// root that becomes an empty leaf, and searches after deletions, when a leaf may hold only keys
// smaller than its key in the parent.
#include "index/key_delete.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "index/seek_key.h"
#include "index_fixture.h"

namespace tarnwick {
namespace {

using testing::FilePage;
using testing::IndexTest;
using testing::Key;
using testing::Numbered;
using testing::NumberedKeys;

class KeyDeleteTest : public IndexTest {};

TEST_F(KeyDeleteTest, OnlyKeyLeavesAnEmptyRootLeaf) {
  MakeTextTable("t", 10, {"ALONE"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  const std::string alone = "ALONE     ";
  EXPECT_EQ(DeleteKey(0, Key(alone), 2), 1);  // not listed for record 2
  EXPECT_EQ(DeleteKey(0, Key("ZZZ       "), 1), 1);
  EXPECT_EQ(DeleteKey(0, Key(alone), 1), 0);
  EXPECT_EQ(PageOf("T.NDX", 1).keyCount, 0);
  EXPECT_TRUE(PageOf("T.NDX", 1).leaf());
  EXPECT_EQ(HeaderField("T.NDX", 4, 4), 2);
  EXPECT_EQ(IndexFirst(0), kPastAll);
}

// 29 keys: page 1 a full leaf, page 2 a leaf with the last key, page 3 the root. Emptying page
// 2 removes the root's last child; emptying page 1 then empties the root, which becomes an
// empty leaf. No page is freed and the page count stays.
TEST_F(KeyDeleteTest, EmptiedLeavesAreDroppedFromTheirParents) {
  MakeTextTable("t", 10, NumberedKeys(29));
  ASSERT_EQ(Create("t", "NAME"), 0);
  ASSERT_EQ(DeleteKey(0, Key(Numbered(28)), 29), 0);
  FilePage root = PageOf("T.NDX", 3);
  EXPECT_EQ(root.keyCount, 0);
  EXPECT_EQ(root.children, std::vector<int32_t>{1});
  EXPECT_EQ(Walk(0).size(), 28u);
  for (int i = 0; i < 28; ++i)
    ASSERT_EQ(DeleteKey(0, Key(Numbered(i)), i + 1), 0) << i;
  root = PageOf("T.NDX", 3);
  EXPECT_EQ(root.keyCount, 0);
  EXPECT_TRUE(root.leaf());
  EXPECT_EQ(HeaderField("T.NDX", 0, 4), 3);
  EXPECT_EQ(HeaderField("T.NDX", 4, 4), 4);
  EXPECT_EQ(IndexFirst(0), kPastAll);
}

// With 4 keys per page, 25 keys give leaves 1-5 under inner page 6, leaves 7-8 under inner page
// 9, and root 10. Emptying leaves 1-5 empties page 6, which the root loses in turn.
TEST_F(KeyDeleteTest, AnEmptiedInnerPageIsDroppedFromItsParent) {
  SetKeysPerPageForTesting(4);
  MakeTextTable("t", 10, NumberedKeys(25));
  ASSERT_EQ(Create("t", "NAME"), 0);
  ASSERT_EQ(HeaderField("T.NDX", 0, 4), 10);
  ASSERT_EQ(PageOf("T.NDX", 10).children, (std::vector<int32_t>{6, 9}));
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(DeleteKey(0, Key(Numbered(i)), i + 1), 0) << i;
  const FilePage root = PageOf("T.NDX", 10);
  EXPECT_EQ(root.keyCount, 0);
  EXPECT_EQ(root.children, std::vector<int32_t>{9});
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{21, 22, 23, 24, 25}));
  EXPECT_EQ(HeaderField("T.NDX", 4, 4), 11);
}

// The last key of a leaf goes, while the parent's key for the leaf stays: a search for a key
// between the leaf's new last key and that parent key routes to the leaf, where nothing is
// greater; the first greater entry begins the next leaf.
TEST_F(KeyDeleteTest, SearchesContinueIntoTheNextLeafAfterDeletions) {
  SetKeysPerPageForTesting(4);
  MakeTextTable("t", 10, {"A", "B", "C", "D", "E", "F", "G", "H"});  // [A B C D] [E F G H]
  ASSERT_EQ(Create("t", "NAME"), 0);
  ASSERT_EQ(DeleteKey(0, Key("D         "), 4), 0);
  EXPECT_EQ(IndexSeek(0, "D"), kGreaterFound);
  EXPECT_EQ(CurrentRecordOf(0), 5);
  EXPECT_EQ(IndexSeek(0, "E"), kPrefixFound);
  EXPECT_EQ(IndexSeek(0, "Z"), kPastAll);
  EXPECT_EQ(SeekKey("CC"), kGreaterFound);
  EXPECT_EQ(CurrentTable()->currentRecord, 5);
}

// Equal keys span two leaves; those in the first leaf go. The remaining ones, now only in the
// second leaf under a parent key equal to them, are still found, deleted and inserted after.
TEST_F(KeyDeleteTest, EqualKeysLeftOnlyInTheNextLeaf) {
  SetKeysPerPageForTesting(4);
  // Leaves [A X X X] [X X Z Z] with records: A 1, X 2..6, Z 7, 8.
  MakeTextTable("t", 10, {"A", "X", "X", "X", "X", "X", "Z", "Z"});
  ASSERT_EQ(Create("t", "NAME"), 0);
  const std::string x = "X         ";
  for (int32_t r : {2, 3, 4})
    ASSERT_EQ(DeleteKey(0, Key(x), r), 0) << r;
  EXPECT_EQ(IndexSeek(0, x.c_str()), kKeyFound);
  EXPECT_EQ(CurrentRecordOf(0), 5);
  EXPECT_EQ(IndexFindEntry(0, x.c_str(), 6), kKeyFound);
  EXPECT_EQ(DeleteKey(0, Key(x), 6), 0);
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{1, 5, 7, 8}));
}

TEST_F(KeyDeleteTest, DeleteCurrentEntryCounts) {
  SetKeysPerPageForTesting(4);
  MakeTextTable("t", 10, NumberedKeys(8));  // leaves [0-3] [4-7] under root 3
  ASSERT_EQ(Create("t", "NAME"), 0);
  ReleaseIndexPosition(0);
  EXPECT_EQ(DeleteCurrentEntry(0), -1);
  ASSERT_EQ(IndexFirst(0), kKeyFound);
  EXPECT_EQ(DeleteCurrentEntry(0), 3);  // keys left in the leaf
  ASSERT_GE(PopPage(0), 0);
  // The root has one key and two children; dropping its extra child leaves one.
  MoveInPage(0, 9999);
  EXPECT_EQ(DeleteCurrentEntry(0), 1);
  EXPECT_EQ(DeleteCurrentEntry(0), 0);
}

}  // namespace
}  // namespace tarnwick
