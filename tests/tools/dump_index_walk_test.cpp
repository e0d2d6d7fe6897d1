// `tarnwick dump --index` ends on every index: one left behind by records that another program
// removed while it was closed, and one whose child pointer leads back to its root, do not
// verify, and the dump refuses them with exit status 1, the index's name and the engine's code,
// after a bounded output.
#include <string>

#include <gtest/gtest.h>

#include "table/table_fixture.h"
#include "test_support.h"
#include "tools/program_runner.h"

namespace tarnwick {
namespace {

using testing::PutLe;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::RunResult;
using testing::WriteFileBytes;

constexpr int kRecords = 60;

class DumpIndexWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::ProgramPath() == nullptr) GTEST_SKIP() << "TARNWICK_BIN is not set";
    ASSERT_TRUE(testing::MakeNamesWithIndex("p", kRecords, "K"));
    RunResult sound = RunProgram("dump p --index ix --csv");
    ASSERT_EQ(sound.status, 0) << sound.err;
    soundLines_ = Lines(sound.out);
    ASSERT_EQ(soundLines_, kRecords + 1);
  }
  static int Lines(const std::string& text) {
    int lines = 0;
    for (char c : text)
      lines += c == '\n';
    return lines;
  }
  static uint32_t GetLe(const std::string& bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
      value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
  }
  int soundLines_ = 0;
  testing::TempDir dir_;
};

TEST_F(DumpIndexWalkTest, AnIndexLeftBehindByRemovedRecordsStopsTheDump) {
  // Another program removes records 31 to 60 without the index open.
  RunResult removed =
      RunProgram("-e 'Tarnwick(1)' -e 'Tarnwick(3, \"p\")' -e 'put Tarnwick(17, 31, 60)'");
  ASSERT_EQ(removed.out, "-- \"0\"\n") << removed.err;
  for (const char* form : {"", " --csv", " --json"}) {
    RunResult r = RunProgram(std::string("dump p --index ix") + form);
    EXPECT_EQ(r.status, 1) << form;
    EXPECT_NE(r.err.find("ix: the index does not agree with the table (-8: "), std::string::npos)
        << form << ": " << r.err;
    EXPECT_LE(Lines(r.out), soundLines_) << form;
  }
}

TEST_F(DumpIndexWalkTest, AnIndexWhoseChildPointerLeadsBackToItsRootStopsTheDump) {
  std::string file = ReadFileBytes("IX.NDX");
  const uint32_t root = GetLe(file, 0, 4);
  const uint32_t entrySize = GetLe(file, 18, 2);
  const uint32_t keyCount = GetLe(file, root * 512, 2);
  ASSERT_GT(keyCount, 0u) << "the root is an inner page";
  // The root's extra pointer (the child after its last key) leads to the root itself.
  PutLe(file, root * 512 + 6 + keyCount * entrySize, root, 4);
  WriteFileBytes("IX.NDX", file);
  RunResult r = RunProgram("dump p --index ix --csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ix: the index does not agree with the table (-8: "), std::string::npos)
      << r.err;
  // The field names, the first record, and no more skips than the index's pages hold entries.
  const uint32_t pages = GetLe(file, 4, 4);
  const uint32_t keysPerPage = GetLe(file, 14, 2);
  EXPECT_LE(Lines(r.out), static_cast<int>(2 + pages * keysPerPage));
}

}  // namespace
}  // namespace tarnwick
