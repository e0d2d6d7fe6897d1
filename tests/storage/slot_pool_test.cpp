/*
 * Tests the slot pool, a block of equally sized items addressed by 16-bit index, and the
 * SetUpPools and ReleasePools calls that build the engine's pools. Allocation takes the head of a
 * free list or grows the block, and can link the new item behind an owner into a chain; freeing
 * unlinks the item and returns it to the free list. Two helpers walk those lists so that tests can
 * compare whole sequences. The pool address is passed by pointer because growth may move the
 * block, and failures are also reported in the global engine.lastError, so the tests save and
 * restore that state.
 */
#include "storage/slot_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/engine_variables.h"
#include "storage/block.h"
#include "util/assert.h"
#include "util/error_code.h"

namespace tarnwick {
namespace {

// The free list in order, bounded by the capacity so that a damaged list cannot hang a test.
std::vector<int16_t> FreeList(PoolAddress pool) {
  std::vector<int16_t> items;
  int16_t n = PoolFreeHead(pool);
  // The free list ends in an index equal to the capacity, while a chain ends in -1; both stop the
  // loop. The size check lets at most capacity + 1 entries in, so a circular list shows up as one
  // entry too many.
  while (n >= 0 && n < PoolCapacity(pool) &&
         items.size() <= static_cast<size_t>(PoolCapacity(pool))) {
    items.push_back(n);
    n = PoolNext(pool, n);
  }
  return items;
}

// The chain that item n belongs to, first member first.
std::vector<int16_t> Chain(PoolAddress pool, int16_t n) {
  // The first member is the one whose previous link is negative. Walking back to it first lets a
  // caller name any member of the chain.
  while (PoolPrev(pool, n) >= 0)
    n = PoolPrev(pool, n);
  std::vector<int16_t> items;
  for (; n >= 0; n = PoolNext(pool, n)) {
    items.push_back(n);
    if (items.size() > static_cast<size_t>(PoolCapacity(pool))) break;
  }
  return items;
}

class SlotPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = engine;
    static_cast<EngineState&>(engine) = EngineState{};
    // Five items of 16 bytes that grow by 2 at a time; success answers the capacity. Many expected
    // numbers below, such as 7 after one growth, follow from these values.
    ASSERT_EQ(PoolCreate(&pool_, 5, 16, 2), 5);
  }
  void TearDown() override {
    // Disarms a failure that a test armed but did not reach, so it cannot strike the next test.
    FailNthAllocation(0);
    PoolRelease(&pool_);
    static_cast<EngineState&>(engine) = saved_;
  }
  // Owner -1 starts a chain of its own; an index of a used item links the new one behind it.
  int16_t Allocate(int16_t owner = -1) { return PoolAllocate(&pool_, owner); }

  PoolAddress pool_ = nullptr;
  EngineState saved_;
};

TEST_F(SlotPoolTest, CreateWritesHeaderAndThreadsFreeList) {
  EXPECT_EQ(PoolFreeHead(pool_), 0);
  EXPECT_EQ(PoolCapacity(pool_), 5);
  EXPECT_EQ(PoolItemSize(pool_), 16);
  EXPECT_EQ(PoolGrowBy(pool_), 2);
  EXPECT_EQ(FreeList(pool_), (std::vector<int16_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(PoolNext(pool_, 4), 5);  // the capacity: no further free item
  // The pool address is that of item 0, so item 3 begins 48 bytes further on.
  EXPECT_EQ(PoolItemAddress(pool_, 3), pool_ + 3 * 16);
}

TEST_F(SlotPoolTest, CreateTakesCountsBelowOneAsOne) {
  PoolAddress tiny = nullptr;
  // Capacity 0 and growth -3 both become 1, so the second allocation already has to grow the pool,
  // from 1 item to 2.
  ASSERT_EQ(PoolCreate(&tiny, 0, 8, -3), 1);
  EXPECT_EQ(PoolCapacity(tiny), 1);
  EXPECT_EQ(PoolGrowBy(tiny), 1);
  EXPECT_EQ(PoolAllocate(&tiny, -1), 0);
  EXPECT_EQ(PoolAllocate(&tiny, -1), 1);
  EXPECT_EQ(PoolCapacity(tiny), 2);
  PoolRelease(&tiny);
  EXPECT_EQ(tiny, nullptr);
}

TEST_F(SlotPoolTest, ItemsNeverSmallerThanTheirLinkWords) {
  PoolAddress tiny = nullptr;
  ASSERT_EQ(PoolCreate(&tiny, 3, 1, 1), 3);
  // The two 16-bit links take 4 bytes at the start of an item; with the requested size of 1,
  // neighbouring items would overwrite each other's links.
  EXPECT_GE(PoolItemSize(tiny), 4);
  EXPECT_EQ(FreeList(tiny), (std::vector<int16_t>{0, 1, 2}));
  PoolRelease(&tiny);
}

TEST_F(SlotPoolTest, CreateTooLargeFailsWithNoMemory) {
  PoolAddress big = nullptr;
  EXPECT_EQ(PoolCreate(&big, 100, 400, 1), kFailed);  // 40,008 bytes
  EXPECT_EQ(engine.lastError, kNoMemory);
  EXPECT_EQ(big, nullptr);
  // 2,000 x 33 + 8 = 66,008 would wrap to a small positive 16-bit size: still refused.
  EXPECT_EQ(PoolCreate(&big, 2000, 33, 1), kFailed);
  EXPECT_EQ(big, nullptr);
}

TEST_F(SlotPoolTest, HandsOutItemsInOrderThenGrows) {
  for (int16_t i = 0; i < 5; ++i)
    EXPECT_EQ(Allocate(), i);
  // The sixth request finds no free item, so the capacity goes from 5 to 7: item 5 is handed out
  // and item 6 stays free.
  EXPECT_EQ(Allocate(), 5);
  EXPECT_EQ(PoolCapacity(pool_), 7);
  EXPECT_EQ(FreeList(pool_), (std::vector<int16_t>{6}));
  EXPECT_EQ(Allocate(), 6);
  EXPECT_EQ(Allocate(), 7);
  EXPECT_EQ(PoolCapacity(pool_), 9);
}

TEST_F(SlotPoolTest, GrowthKeepsContentsAndLinks) {
  int16_t a = Allocate();
  int16_t b = Allocate(a);
  for (int i = 2; i < 5; ++i)
    Allocate();
  // The first 4 bytes hold the links and must stay intact; the pattern fills the other 12 of the
  // 16.
  std::memset(PoolItemAddress(pool_, b) + 4, 0xAB, 12);
  int16_t grown = Allocate(b);  // no free item: the pool moves to a larger block
  EXPECT_EQ(grown, 5);
  // Indexes stay valid when the block moves, but pointers into it do not, so the item's address is
  // computed again for the check below.
  EXPECT_EQ(Chain(pool_, a), (std::vector<int16_t>{a, b, grown}));
  for (int i = 4; i < 16; ++i)
    EXPECT_EQ(PoolItemAddress(pool_, b)[i], 0xAB) << i;
}

TEST_F(SlotPoolTest, FreedItemsAreReusedLastFreedFirstAndZeroed) {
  for (int i = 0; i < 5; ++i)
    Allocate();
  std::memset(PoolItemAddress(pool_, 2) + 4, 0xFF, 12);
  // Here -1 is no error: the item was alone in its chain and has no neighbour to answer. A refused
  // free answers -2.
  EXPECT_EQ(PoolFree(&pool_, 2), -1);
  EXPECT_EQ(PoolFree(&pool_, 4), -1);
  // Item 4 was freed last and became the head, with item 2 behind it.
  EXPECT_EQ(Allocate(), 4);
  EXPECT_EQ(Allocate(), 2);
  for (int i = 4; i < 16; ++i)
    EXPECT_EQ(PoolItemAddress(pool_, 2)[i], 0) << i;
  EXPECT_EQ(PoolCapacity(pool_), 5);
}

TEST_F(SlotPoolTest, AllocatingWithAnOwnerInsertsDirectlyAfterIt) {
  int16_t owner = Allocate();
  int16_t first = Allocate(owner);
  int16_t second = Allocate(owner);
  // The second item goes between the owner and the first, so repeated allocation with one owner
  // lists the newest member right after it.
  EXPECT_EQ(Chain(pool_, owner), (std::vector<int16_t>{owner, second, first}));
  EXPECT_EQ(PoolPrev(pool_, owner), -1);
  EXPECT_EQ(PoolPrev(pool_, second), owner);
  EXPECT_EQ(PoolPrev(pool_, first), second);
  EXPECT_EQ(PoolNext(pool_, first), -1);
  // A chain of one stays apart from the others.
  int16_t alone = Allocate();
  EXPECT_EQ(Chain(pool_, alone), (std::vector<int16_t>{alone}));
}

TEST_F(SlotPoolTest, FreeAnswersANeighbourAndRelinksTheRest) {
  int16_t a = Allocate();
  int16_t b = Allocate(a);
  int16_t c = Allocate(b);  // chain a, b, c
  // A member with a predecessor answers that predecessor, so the caller keeps a valid entry into
  // the shortened chain.
  EXPECT_EQ(PoolFree(&pool_, b), a);
  EXPECT_EQ(Chain(pool_, a), (std::vector<int16_t>{a, c}));
  EXPECT_EQ(PoolPrev(pool_, c), a);
  EXPECT_EQ(PoolFree(&pool_, a), c);  // the first member answers its follower
  EXPECT_EQ(PoolPrev(pool_, c), -1);
  EXPECT_EQ(PoolFree(&pool_, c), -1);  // the last one answers none
  EXPECT_EQ(FreeList(pool_).size(), 5u);
}

TEST_F(SlotPoolTest, FreeRejectsBadIndexes) {
  int16_t a = Allocate();
  Allocate(a);
  std::vector<int16_t> freeBefore = FreeList(pool_);
  // The capacity is one past the last valid index, and also the value that ends the free list, so
  // it must not be taken for an item.
  for (int16_t bad : {int16_t{-1}, int16_t{-2}, PoolCapacity(pool_), int16_t{32767}}) {
    SCOPED_TRACE(bad);
    engine.lastError = kSuccess;
    EXPECT_EQ(PoolFree(&pool_, bad), -2);
    EXPECT_EQ(engine.lastError, kInternalError);
  }
  EXPECT_EQ(FreeList(pool_), freeBefore);
  EXPECT_EQ(Chain(pool_, a).size(), 2u);
}

// A handle is held only while its item is in use; with the invariant checks on, the bytes of a
// freed item are overwritten, so that a pointer kept past the free reads nonsense at once.
TEST_F(SlotPoolTest, FreedItemsAreNotHeldAndTheirBytesAreSpoiled) {
  const int16_t a = Allocate();
  std::memset(PoolItemAddress(pool_, a) + 4, 'x', 12);
  EXPECT_TRUE(PoolHolds(pool_, a));
  for (int16_t never : {int16_t{-1}, PoolCapacity(pool_)})
    EXPECT_FALSE(PoolHolds(pool_, never));
  ASSERT_EQ(PoolFree(&pool_, a), -1);
  EXPECT_FALSE(PoolHolds(pool_, a));
  // The overwriting happens only with the checks on. The comparison starts at byte 4, because a
  // freed item's links are in use again in the free list.
  if (TW_ASSERTS_ON) {
    EXPECT_EQ(std::string(reinterpret_cast<char*>(PoolItemAddress(pool_, a)) + 4, 12),
              std::string(12, '\xDB'));
  }
}

TEST_F(SlotPoolTest, FreeingAFreeItemAgainChangesNothing) {
  int16_t a = Allocate();
  EXPECT_EQ(PoolFree(&pool_, a), -1);
  std::vector<int16_t> freeBefore = FreeList(pool_);
  engine.lastError = kSuccess;
  // Threading the item in a second time would make the free list loop and hand one item to two
  // owners.
  EXPECT_EQ(PoolFree(&pool_, a), -2);
  EXPECT_EQ(engine.lastError, kInternalError);
  EXPECT_EQ(PoolFree(&pool_, 3), -2);  // never allocated
  EXPECT_EQ(FreeList(pool_), freeBefore);
}

TEST_F(SlotPoolTest, FreeChainFromAnyMemberFreesTheWholeChain) {
  for (int start = 0; start < 4; ++start) {
    SCOPED_TRACE(start);
    PoolAddress pool = nullptr;
    ASSERT_EQ(PoolCreate(&pool, 6, 8, 2), 6);
    // A separate chain that must survive: of 6 items, the 4 members return to the free list and
    // join the 1 never used, leaving 5 free.
    int16_t other = PoolAllocate(&pool, -1);
    int16_t members[4];
    members[0] = PoolAllocate(&pool, -1);
    for (int i = 1; i < 4; ++i)
      members[i] = PoolAllocate(&pool, members[i - 1]);
    PoolFreeChain(&pool, members[start]);
    EXPECT_EQ(FreeList(pool).size(), 5u);
    EXPECT_EQ(Chain(pool, other), (std::vector<int16_t>{other}));
    PoolRelease(&pool);
  }
}

TEST_F(SlotPoolTest, FailedGrowthLeavesThePoolUnchanged) {
  int16_t a = Allocate();
  for (int i = 1; i < 5; ++i)
    Allocate(a);
  std::vector<int16_t> chainBefore = Chain(pool_, a);
  PoolAddress before = pool_;
  // All five items are in use, so the next allocation has to grow the pool and meets this failure.
  FailNthAllocation(1);
  EXPECT_EQ(Allocate(a), kFailed);
  EXPECT_EQ(engine.lastError, kNoMemory);
  EXPECT_EQ(pool_, before);
  EXPECT_EQ(PoolCapacity(pool_), 5);
  // A head equal to the capacity means that no item is free, just as before the failed attempt.
  EXPECT_EQ(PoolFreeHead(pool_), 5);
  EXPECT_EQ(Chain(pool_, a), chainBefore);
  // The next try, with memory, grows as usual.
  EXPECT_EQ(Allocate(a), 5);
  EXPECT_EQ(PoolCapacity(pool_), 7);
}

TEST_F(SlotPoolTest, AllocateRejectsAnOwnerThatIsNoItem) {
  Allocate();
  for (int16_t bad : {PoolCapacity(pool_), int16_t{3}}) {  // out of range; a free item
    SCOPED_TRACE(bad);
    engine.lastError = kSuccess;
    EXPECT_EQ(Allocate(bad), kFailed);
    EXPECT_EQ(engine.lastError, kInternalError);
  }
  // Only the very first allocation took an item; the refused ones must not remove any from the
  // free list.
  EXPECT_EQ(FreeList(pool_).size(), 4u);
}

TEST(SlotPoolLimits, EnginePoolsStopGrowingBelow32768Bytes) {
  struct Case {
    int16_t itemSize, start, growth, limit;
  };
  // The last number is the largest capacity that growth can reach. For the page pool that
  // SetUpPools makes, 18 items of 524 bytes growing by 5, 58 items need 30,400 bytes with the
  // 8-byte header, while 63 would need 33,020, above 32,767.
  const Case cases[] = {{kTableItemSize, kTablePoolStart, kTablePoolGrowth, 103},
                        {kIndexItemSize, kIndexPoolStart, kIndexPoolGrowth, 58},
                        {kPageItemSize, kPagePoolStart, kPagePoolGrowth, 58}};
  EngineState saved = engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.itemSize);
    PoolAddress pool = nullptr;
    ASSERT_EQ(PoolCreate(&pool, c.start, c.itemSize, c.growth), c.start);
    int16_t count = 0;
    engine.lastError = kSuccess;
    // The bound of 200 lies above all the limits, so a pool that failed to stop growing gives a
    // wrong count instead of an endless loop.
    while (count < 200 && PoolAllocate(&pool, -1) >= 0)
      ++count;
    EXPECT_EQ(count, c.limit);
    EXPECT_EQ(PoolCapacity(pool), c.limit);
    EXPECT_EQ(engine.lastError, kNoMemory);
    // Freeing one makes room again without growth.
    EXPECT_EQ(PoolFree(&pool, 7), -1);
    EXPECT_EQ(PoolAllocate(&pool, -1), 7);
    PoolRelease(&pool);
  }
  static_cast<EngineState&>(engine) = saved;
}

class SetUpPoolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = engine;
    static_cast<EngineState&>(engine) = EngineState{};
  }
  void TearDown() override {
    FailNthAllocation(0);
    // A setUpFlag of 0 means that the pools exist. They have to be released before saved_
    // overwrites their addresses in engine.
    if (engine.setUpFlag == 0) ReleasePools();
    static_cast<EngineState&>(engine) = saved_;
  }
  EngineState saved_;
};

TEST_F(SetUpPoolsTest, MakesThePoolsAndWorkAreaOnce) {
  // These values differ from what SetUpPools must leave behind, so the checks below show that it
  // resets them itself.
  engine.tableChainAnchor = 4;
  engine.currentTable = 2;
  engine.lastError = kCannotOpen;
  ASSERT_EQ(SetUpPools(), kSuccess);
  EXPECT_EQ(engine.setUpFlag, 0);
  EXPECT_EQ(engine.tableChainAnchor, -1);
  EXPECT_EQ(engine.currentTable, -1);
  EXPECT_EQ(engine.lastError, kSuccess);
  ASSERT_NE(engine.workAreaStart, nullptr);
  EXPECT_EQ(engine.workAreaEnd, engine.workAreaStart + 3000);
  for (int i = 0; i < 3000; ++i)
    ASSERT_EQ(engine.workAreaStart[i], 0);
  struct Expected {
    PoolAddress pool;
    int16_t capacity, itemSize, growBy;
  };
  const Expected pools[] = {{engine.tablePool, 5, kTableItemSize, 2},
                            {engine.indexPool, 10, kIndexItemSize, 2},
                            {engine.pagePool, 18, 524, 5}};
  for (const Expected& p : pools) {
    ASSERT_NE(p.pool, nullptr);
    EXPECT_EQ(PoolCapacity(p.pool), p.capacity);
    EXPECT_EQ(PoolItemSize(p.pool), p.itemSize);
    EXPECT_EQ(PoolGrowBy(p.pool), p.growBy);
    EXPECT_EQ(PoolFreeHead(p.pool), 0);
  }

  // Taking one item moves the free head to 1. If the second SetUpPools rebuilt the table pool, the
  // head would be back at 0.
  EXPECT_EQ(PoolAllocate(&engine.tablePool, -1), 0);
  EngineState made = engine;
  // A repeated call answers kFailed, not kNoMemory, and leaves the existing addresses as they
  // were.
  EXPECT_EQ(SetUpPools(), kFailed);
  EXPECT_EQ(engine.tablePool, made.tablePool);
  EXPECT_EQ(engine.indexPool, made.indexPool);
  EXPECT_EQ(engine.pagePool, made.pagePool);
  EXPECT_EQ(engine.workAreaStart, made.workAreaStart);
  EXPECT_EQ(PoolFreeHead(engine.tablePool), 1);

  ReleasePools();
  EXPECT_EQ(engine.setUpFlag, 1);
  EXPECT_EQ(engine.tablePool, nullptr);
  EXPECT_EQ(engine.indexPool, nullptr);
  EXPECT_EQ(engine.pagePool, nullptr);
  EXPECT_EQ(engine.workAreaStart, nullptr);
  EXPECT_EQ(engine.workAreaEnd, nullptr);
}

TEST_F(SetUpPoolsTest, NoMemoryKeepsNothingAndCanBeRetried) {
  // There are four blocks to allocate, three pools and the work area, and each turn makes a
  // different one fail. Those obtained before it must be given back, so every address is null and
  // the flag still says 1.
  for (int32_t failing = 1; failing <= 4; ++failing) {
    SCOPED_TRACE(failing);
    FailNthAllocation(failing);
    EXPECT_EQ(SetUpPools(), kNoMemory);
    EXPECT_EQ(engine.lastError, kNoMemory);
    EXPECT_EQ(engine.setUpFlag, 1);
    EXPECT_EQ(engine.tablePool, nullptr);
    EXPECT_EQ(engine.indexPool, nullptr);
    EXPECT_EQ(engine.pagePool, nullptr);
    EXPECT_EQ(engine.workAreaStart, nullptr);
  }
  FailNthAllocation(0);
  // After four failed attempts a normal one must succeed. It sets the flag to 0, so TearDown
  // releases the pools.
  EXPECT_EQ(SetUpPools(), kSuccess);
}

}  // namespace
}  // namespace tarnwick
