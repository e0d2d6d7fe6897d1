// `tarnwick dump` reads the table by itself, holding the table's lock byte shared as the engine's
// readers do: whole-table work of another program (a pack moving records) is never seen half done.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.h"
#include "tools/program_runner.h"

namespace tarnwick {
namespace {

using testing::ReadFileBytes;
using testing::RunProgram;
using testing::RunResult;
using testing::WriteFileBytes;

#ifndef _WIN32
TEST(DumpReadLockTest, ADumpWaitsForWholeTableWorkOfAnotherProgram) {
  if (testing::ProgramPath() == nullptr) GTEST_SKIP() << "TARNWICK_BIN is not set";
  testing::TempDir dir;
  ASSERT_TRUE(testing::MakeNamesWithIndex("p", 40, "K"));
  const std::string before = ReadFileBytes("P.DBF");
  std::string after = before;
  for (size_t at = after.find("K"); at != std::string::npos; at = after.find("K", at + 1))
    after[at] = 'Z';
  // Another program holds the whole table (its file byte exclusively) and rewrites every record
  // before it lets go, as a pack does: the dump that starts meanwhile sees only the outcome.
  std::thread other =
      testing::HoldLockThen("P.DBF", int64_t{1} << 31, [&] { WriteFileBytes("P.DBF", after); });
  const RunResult r = RunProgram("dump p --csv");
  other.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("K"), std::string::npos) << r.out.substr(0, 60);
  EXPECT_NE(r.out.find("Z40"), std::string::npos);
}

#endif

}  // namespace
}  // namespace tarnwick
