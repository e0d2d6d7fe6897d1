/*
 * Checks the zero-filling allocator through its two entry points, one taking a 16-bit size and one
 * that serves 100000 bytes, together with the seam that makes a chosen allocation fail. Results
 * show up both in the returned pointer and in engine.lastError. The error code and the seam
 * outlive a single test, so the fixture resets the first before each test and turns the second off
 * after it.
 */
#include "storage/block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "storage/engine_variables.h"
#include "util/error_code.h"

namespace tarnwick {
namespace {

class BlockTest : public ::testing::Test {
 protected:
  void SetUp() override { engine.lastError = kSuccess; }
  void TearDown() override { FailNthAllocation(0); }
};

bool AllZero(const void* block, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST_F(BlockTest, ZeroAllocHonoursTheSigned16BitSizeRule) {
  struct Case {
    int32_t requested;  // as the caller computed it, before it became a 16-bit size
    bool served;
  };
  const Case cases[] = {{1, true},   {3000, true},   {32767, true}, {0, false},
                        {-1, false}, {32768, false}, {40000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    engine.lastError = kSuccess;
    // The cast wraps on purpose: 32768 becomes -32768 and 40000 becomes -25536, so both end up
    // below 1 and are refused like 0 and -1.
    auto size = static_cast<int16_t>(c.requested);
    void* block = ZeroAlloc(size);
    if (c.served) {
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(AllZero(block, static_cast<size_t>(size)));
      EXPECT_EQ(engine.lastError, kSuccess);
    } else {
      EXPECT_EQ(block, nullptr);
      EXPECT_EQ(engine.lastError, kNoMemory);
    }
    FreeBlock(block);
  }
}

TEST_F(BlockTest, AllocBytesServesLargeAndEmptyRequests) {
  void* large = AllocBytes(100000);
  ASSERT_NE(large, nullptr);
  EXPECT_TRUE(AllZero(large, 100000));
  void* empty = AllocBytes(0);
  EXPECT_NE(empty, nullptr);
  FreeBlock(large);
  FreeBlock(empty);
  FreeBlock(nullptr);
  EXPECT_EQ(engine.lastError, kSuccess);
}

TEST_F(BlockTest, FailNthAllocationFailsExactlyThatOne) {
  // Both entry points share one count: ZeroAlloc is call 1, AllocBytes is call 2 and fails, and
  // call 3 succeeds without the seam being reset.
  FailNthAllocation(2);
  void* first = ZeroAlloc(16);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(engine.lastError, kSuccess);
  void* second = AllocBytes(16);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(engine.lastError, kNoMemory);
  void* third = ZeroAlloc(16);
  EXPECT_NE(third, nullptr);
  FreeBlock(first);
  FreeBlock(third);
}

TEST_F(BlockTest, FailNthAllocationZeroTurnsTheSeamOff) {
  FailNthAllocation(1);
  FailNthAllocation(0);
  void* block = ZeroAlloc(16);
  EXPECT_NE(block, nullptr);
  FreeBlock(block);
}

}  // namespace
}  // namespace tarnwick
