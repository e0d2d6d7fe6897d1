// Moving through records in record-number order.
#include "table/navigation.h"

#include <gtest/gtest.h>

#include <string>

#include "table/field_access.h"
#include "table/record_storage.h"
#include "table/table_slot.h"
#include "table_fixture.h"

namespace tarnwick {
namespace {

using testing::TableBytes;
using testing::TableTest;

class NavigationTest : public TableTest {
 protected:
  void OpenWith(int records) {
    std::vector<std::string> rows;
    for (int i = 0; i < records; ++i)
      rows.push_back(std::string(i == 1 ? "*" : " ") + char('A' + i));
    Write("n.dbf", TableBytes({{"L", 'C', 1}}, rows));
    ASSERT_EQ(OpenTable("n", 0), 0);
  }
  int32_t Current() { return CurrentTable()->currentRecord; }
  std::string Buffer() { return std::string(WorkingRecord(CurrentTable()), 2); }
};

TEST_F(NavigationTest, EmptyTable) {
  OpenWith(0);
  EXPECT_EQ(GoTop(), kNoRecord);
  EXPECT_EQ(Current(), -1);
  EXPECT_EQ(Buffer(), "  ");
  EXPECT_EQ(GoBottom(), kNoRecord);
  EXPECT_EQ(Skip(1), kNoRecord);
  EXPECT_EQ(Skip(-1), kNoRecord);
  EXPECT_EQ(Skip(0), kNoRecord);
}

TEST_F(NavigationTest, TopBottomAndDeletedRecords) {
  OpenWith(5);
  EXPECT_EQ(GoBottom(), kPositioned);
  EXPECT_EQ(Buffer(), " E");
  EXPECT_EQ(GoTop(), kPositioned);
  EXPECT_EQ(Buffer(), " A");
  EXPECT_EQ(Skip(1), kPositioned);  // a deleted record is visited
  EXPECT_EQ(Buffer(), "*B");
}

TEST_F(NavigationTest, SkipFromEachStartingPoint) {
  const struct {
    int32_t start;  // the current record before the skip: 0 none yet, -1 past the end
    int32_t n;
    int16_t code;
    int32_t after;
  } cases[] = {
      {5, 1, kNoRecord, -1},
      {-1, -1, kPositioned, 5},
      {1, -1, kStoppedAtTop, 1},
      {3, -5, kStoppedAtTop, 1},
      {0, 1, kPositioned, 2},
      {0, 0, kPositioned, 1},
      {-1, 0, kNoRecord, -1},
      {3, 0, kPositioned, 3},
      {2, 3, kPositioned, 5},
      {2, 4, kNoRecord, -1},
      {-1, -3, kPositioned, 3},
      {3, INT32_MAX, kNoRecord, -1},
      {3, INT32_MIN, kStoppedAtTop, 1},
      {-1, INT32_MAX, kNoRecord, -1},
  };
  OpenWith(5);
  for (const auto& c : cases) {
    if (c.start > 0) {
      ASSERT_EQ(ReadRecord(c.start), 0);
    } else {
      CurrentTable()->currentRecord = c.start;
    }
    EXPECT_EQ(Skip(c.n), c.code) << c.start << " + " << c.n;
    EXPECT_EQ(Current(), c.after) << c.start << " + " << c.n;
    if (c.after > 0) {
      EXPECT_EQ(Buffer()[1], 'A' + c.after - 1) << c.start << " + " << c.n;
    } else {
      EXPECT_EQ(Buffer(), "  ");
    }
  }
}

TEST_F(NavigationTest, NoCurrentTable) {
  for (auto op : {+[] { return GoTop(); }, +[] { return GoBottom(); }, +[] { return Skip(1); }}) {
    engine.lastError = kSuccess;
    EXPECT_EQ(op(), -1);
    EXPECT_EQ(engine.lastError, kNoCurrentTable);
  }
}

}  // namespace
}  // namespace tarnwick
