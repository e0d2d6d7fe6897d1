// Every walk along an index ends: skips that follow each other, one engine call each, stop with
// a failure on an index left behind by removed records (-335) and on one whose child pointers go
// round (-950), and go on as long as they like over a sound index.
#include "index/index_walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "index_fixture.h"
#include "table/navigation.h"
#include "table/table_locks.h"

namespace tarnwick {
namespace {

using testing::FilePage;
using testing::IndexTest;
using testing::NumberedKeys;
using testing::PutLe;

constexpr int kRecords = 40;

class IndexWalkTest : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    SetKeysPerPageForTesting(4);  // a tree of several levels from a few keys
    MakeTextTable("t", 10, NumberedKeys(kRecords));
    ASSERT_EQ(Create("t", "NAME"), 0);
    EndTableCall();
  }

  // GoTop, then Skip(step) call after call (each an engine call of its own, as a script makes
  // them) until a skip answers something other than 0, or `most` skips were made. The records
  // reached, and the last answer.
  std::vector<int32_t> WalkByCalls(int32_t step, int most, int16_t* last) {
    std::vector<int32_t> records;
    engine.lastError = kSuccess;
    *last = GoTop();
    EndTableCall();
    while (*last == kPositioned && static_cast<int>(records.size()) < most) {
      records.push_back(CurrentTable()->currentRecord);
      *last = Skip(step);
      EndTableCall();
    }
    return records;
  }

  // Sets the child pointer `entry` (keyCount: the extra pointer) of page `page` to `child`, as
  // another program writing a damaged file would.
  void SetChild(int32_t page, int entry, int32_t child) {
    std::string file = Content("T.NDX");
    const int entrySize = static_cast<int>(testing::GetLe(file, 18, 2));
    PutLe(file, static_cast<size_t>(page) * 512 + 6 + static_cast<size_t>(entry * entrySize),
          static_cast<uint32_t>(child), 4);
    Write("T.NDX", file);
  }
  int32_t Root() { return HeaderField("T.NDX", 0, 4); }
  int32_t PageCount() { return HeaderField("T.NDX", 4, 4); }
};

TEST_F(IndexWalkTest, ASoundIndexIsWalkedToItsEndAndBackAndForthForAsLongAsWanted) {
  int16_t last = 0;
  const std::vector<int32_t> records = WalkByCalls(1, 10 * kRecords, &last);
  EXPECT_EQ(last, kNoRecord);
  ASSERT_EQ(records.size(), static_cast<size_t>(kRecords));
  for (int i = 0; i < kRecords; ++i)
    EXPECT_EQ(records[static_cast<size_t>(i)], i + 1);
  // Far more steps than the index has entries, but the net move stays small.
  ASSERT_EQ(GoTop(), kPositioned);
  EndTableCall();
  for (int i = 0; i < 50 * kRecords; ++i) {
    ASSERT_EQ(Skip(i % 2 == 0 ? 3 : -3), kPositioned) << "step " << i;
    EndTableCall();
  }
  EXPECT_EQ(CurrentTable()->currentRecord, 1);
}

TEST_F(IndexWalkTest, AnEntryPastTheEndOfTheTableStopsTheWalk) {
  // Another program removed records 31 to 40 while the index was closed.
  std::vector<std::string> rows = NumberedKeys(30);
  CloseAllTables();
  MakeTextTable("t", 10, rows);
  ASSERT_GE(OpenIndex("t", false), 0);
  int16_t last = 0;
  const std::vector<int32_t> records = WalkByCalls(1, 10 * kRecords, &last);
  EXPECT_EQ(last, kFailed);
  EXPECT_EQ(engine.lastError, kIndexEntryPastEnd);
  EXPECT_EQ(records.size(), 30u);
  // The table stays on the last record it reached; the same skip answers the same again.
  EXPECT_EQ(CurrentTable()->currentRecord, 30);
  EXPECT_EQ(Skip(1), kFailed);
  EXPECT_EQ(engine.lastError, kIndexEntryPastEnd);
}

TEST_F(IndexWalkTest, AWalkRoundADamagedTreeEnds) {
  const int32_t root = Root();
  const FilePage rootPage = PageOf("T.NDX", root);
  ASSERT_FALSE(rootPage.leaf());
  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"the root's last child pointer leads back to the root",
       [&] { SetChild(root, rootPage.keyCount, root); }},
      {"the root's last child pointer leads to its first child again",
       [&] { SetChild(root, rootPage.keyCount, rootPage.children[0]); }},
  };
  const std::string sound = Content("T.NDX");
  for (const Case& c : cases) {
    CloseAllTables();
    Write("T.NDX", sound);
    c.damage();
    ASSERT_GE(OpenTable("t", 0), 0);
    ASSERT_GE(OpenIndex("t", false), 0) << c.what;
    const int most = PageCount() * 4 + 2;
    for (int32_t step : {1, -1}) {
      int16_t last = 0;
      const std::vector<int32_t> records = WalkByCalls(step, 100 * most, &last);
      if (step < 0) {
        // Backwards from the first record there is nothing to walk.
        EXPECT_EQ(last, kStoppedAtTop) << c.what;
        continue;
      }
      EXPECT_EQ(last, kFailed) << c.what;
      EXPECT_EQ(engine.lastError, kInternalError) << c.what;
      EXPECT_LE(static_cast<int>(records.size()), most) << c.what;
    }
    // From the last record backwards the walk ends too.
    engine.lastError = kSuccess;
    int16_t v = GoBottom();
    EndTableCall();
    int steps = 0;
    while (v == kPositioned && steps++ < 100 * most) {
      v = Skip(-1);
      EndTableCall();
    }
    EXPECT_LT(steps, 100 * most) << c.what;
  }
}

}  // namespace
}  // namespace tarnwick
