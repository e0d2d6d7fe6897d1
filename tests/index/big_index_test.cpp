// Indexes of big tables: a tree whose pages cross number 65,536, a table of millions of records
// indexed and checked through the tarnwick program, and several builds at once in one folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "index/index_verify.h"
#include "index/key_insert.h"
#include "index_fixture.h"
#include "storage/file_layer.h"
#include "storage/file_locks.h"
#include "table/table_lifecycle.h"
#include "tools/program_runner.h"

namespace tarnwick {
namespace {

using testing::RunProgram;
using testing::RunResult;

// The key of record r (1-based) of the big tables: distinct for every r below 2^32, in an order
// that has nothing to do with r.
std::string BigKey(int64_t r, size_t width) {
  const auto scrambled = static_cast<uint32_t>(static_cast<uint64_t>(r) * 2654435761u + 12345u);
  char text[32];
  std::snprintf(text, sizeof text, "N%010u", scrambled);
  std::string key = text;
  key.resize(width, ' ');
  return key;
}

// NAME.DBF with one character field NAME of `width` and `count` records keyed by BigKey,
// written straight to the file.
void WriteBigTable(const std::string& path, int64_t count, int width) {
  std::string header = testing::TableBytes({{"NAME", 'C', static_cast<int16_t>(width)}}, {}, count);
  header.pop_back();  // the end-of-file byte goes after the records
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(header.data(), 1, header.size(), file);
  std::string chunk;
  for (int64_t r = 1; r <= count; ++r) {
    chunk += ' ';
    chunk += BigKey(r, static_cast<size_t>(width));
    if (chunk.size() > (1 << 20) || r == count) {
      std::fwrite(chunk.data(), 1, chunk.size(), file);
      chunk.clear();
    }
  }
  std::fputc(0x1A, file);
  std::fclose(file);
}

bool SortFilesLeft(const testing::TempDir& dir) {
  for (int n = 0; n < kSortFileNames; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "XYZ0123456.%03d", (789 + n) % 1000);
    if (access(dir.File(name).c_str(), F_OK) == 0) return true;
  }
  return false;
}

class BigIndexTest : public testing::IndexTest {};

// Key length 4: entry size 12 and 42 keys per page, so the last child of a full inner page lies
// at offset 510. Numbered from 65,400, the tree's pages cross 65,536: the index is marked for
// wide children, and everything that reads pages finds every key across the boundary.
TEST_F(BigIndexTest, TreeAcrossPage65536) {
  constexpr int kRecords = 42 * 200;
  std::vector<std::string> keys;
  for (int i = 0; i < kRecords; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", (i * 7919) % 10000);  // distinct, every other even
    keys.push_back(text);
  }
  SetFirstPageForTesting(65400);
  MakeTextTable("t", 4, keys);
  ASSERT_EQ(Create("t", "NAME"), 0);
  SetFirstPageForTesting(0);
  ASSERT_GT(HeaderField("T.NDX", 4, 4), 65536 + 42);  // pageCount
  EXPECT_EQ(HeaderField("T.NDX", 14, 2), 0x4000 + 42);

  // A seek of every tenth key finds its record.
  for (int i = 0; i < kRecords; i += 10) {
    ASSERT_EQ(IndexSeek(0, testing::Key(keys[static_cast<size_t>(i)])), kKeyFound) << i;
    EXPECT_EQ(CurrentRecordOf(0), i + 1) << i;
  }
  // Both ways, every entry in order.
  const std::vector<int32_t> forward = Walk(0);
  ASSERT_EQ(forward.size(), keys.size());
  for (size_t i = 1; i < forward.size(); ++i) {
    ASSERT_LT(keys[static_cast<size_t>(forward[i - 1] - 1)],
              keys[static_cast<size_t>(forward[i] - 1)]);
  }
  std::vector<int32_t> backward;
  ASSERT_EQ(IndexLast(0), kKeyFound);
  do {
    backward.push_back(CurrentRecordOf(0));
  } while (IndexSkip(0, -1) == -1 && backward.size() <= keys.size());
  ASSERT_EQ(backward.size(), forward.size());
  EXPECT_TRUE(std::equal(backward.rbegin(), backward.rend(), forward.begin()));
  EXPECT_EQ(VerifyIndex(0), 0);

  // Insertions split pages numbered above 65,535 and fill inner pages whose last child lies
  // there; deletions empty leaves across the boundary.
  for (int i = 0; i < 300; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", 1 + (i * 37) % 9999);
    ASSERT_EQ(WriteRow(0, text), 0) << i;
    keys.push_back(text);
  }
  for (int i = 0; i < kRecords; i += 3) {
    keys[static_cast<size_t>(i)] = "ZZZZ";
    ASSERT_EQ(WriteRow(i + 1, "ZZZZ"), 0) << i;
  }
  EXPECT_EQ(Walk(0).size(), keys.size());
  EXPECT_EQ(VerifyIndex(0), 0);
  for (int i = 1; i < kRecords; i += 30) {
    if (keys[static_cast<size_t>(i)] == "ZZZZ") continue;
    EXPECT_EQ(IndexSeek(0, testing::Key(keys[static_cast<size_t>(i)])), kKeyFound) << i;
  }
  CloseAllTables();
  EXPECT_EQ(HeaderField("T.NDX", 14, 2), 0x4000 + 42);

  // Another program reads the same files.
  if (testing::ProgramPath() == nullptr) GTEST_SKIP() << "TARNWICK_BIN is not set";
  const RunResult checked = RunProgram("check T.DBF T.NDX");
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("no faults found"), std::string::npos) << checked.out;
}

// A stale sort file of a build that died (it holds bytes and nobody holds its lock) is removed
// by the next build that tries its name; one whose lock is held belongs to a build in progress
// and is left alone, and an empty one may be a build that has not locked it yet.
TEST_F(BigIndexTest, SortFilesOfOtherBuilds) {
  SetSortBufferLimitForTesting(200);
  MakeTextTable("t", 10, testing::NumberedKeys(40));
  testing::WriteFileBytes(dir_.File("XYZ0123456.789"), "left by a build that died");
  testing::WriteFileBytes(dir_.File("XYZ0123456.790"), "");
  testing::WriteFileBytes(dir_.File("XYZ0123456.791"), "a build in progress");
  const FileHandle live = FileOpen(dir_.File("XYZ0123456.791").c_str(), 0);
  ASSERT_GE(live, 0);
  CallLocks held;
  ASSERT_EQ(LockRegion(held, live, kLockAreaStart, 1, 0), 0);
  ASSERT_EQ(Create("t", "NAME"), 0);
  EXPECT_EQ(Walk(0).size(), 40u);
  EXPECT_NE(access(dir_.File("XYZ0123456.789").c_str(), F_OK), 0);
  EXPECT_EQ(Content("XYZ0123456.790"), "");
  EXPECT_EQ(Content("XYZ0123456.791"), "a build in progress");
  ReleaseFileLocks(held, live);
  FileClose(live);
}

constexpr int64_t kAcceptanceRecords = 2500000;

// A table of 2,500,000 records on a 20-character key (917 runs, merged in two passes, and a tree
// of more than 65,536 pages, marked for wide children): the program indexes it, its check finds
// no fault, and a seek of every 1,000th key finds its record.
TEST_F(BigIndexTest, MillionsOfRecordsThroughTheProgram) {
  if (testing::ProgramPath() == nullptr) GTEST_SKIP() << "TARNWICK_BIN is not set";
  WriteBigTable(dir_.File("BIG.DBF"), kAcceptanceRecords, 20);
  const RunResult indexed = RunProgram("index BIG.DBF names.ndx NAME");
  ASSERT_EQ(indexed.status, 0) << indexed.err;
  EXPECT_NE(indexed.out.find(std::to_string(kAcceptanceRecords) + " records indexed"),
            std::string::npos)
      << indexed.out;
  EXPECT_FALSE(SortFilesLeft(dir_));
  EXPECT_EQ(testing::GetLe(Content("NAMES.NDX"), 14, 2), 0x4000u + 18);
  const RunResult checked = RunProgram("check BIG.DBF names.ndx");
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("no faults found"), std::string::npos) << checked.out;

  ASSERT_GE(OpenTable("BIG", 1), 0);
  const int16_t index = OpenIndex("NAMES", 1);
  ASSERT_GE(index, 0);
  for (int64_t r = 1; r <= kAcceptanceRecords; r += 1000) {
    const std::string key = BigKey(r, 20);
    ASSERT_EQ(IndexSeek(index, testing::Key(key)), kKeyFound) << r;
    ASSERT_EQ(CurrentRecordOf(index), r) << r;
  }
}

// A build that cannot write (a full disk: every write from the first on is cut short in turn,
// the sort file's, the tree's and the header's) answers its code, leaves no sort file, and
// leaves the index file without a tree: at most its header page.
TEST_F(BigIndexTest, FailedWritesLeaveNoTreeAndNoSortFile) {
  SetSortBufferLimitForTesting(100);  // 7 keys a run, merges of 7 runs: passes write too
  MakeTextTable("t", 10, testing::NumberedKeys(400));
  bool built = false;
  for (int32_t n = 1; n < 200 && !built; ++n) {
    std::remove("T.NDX");
    FileFaults faults;
    faults.shortWriteAt = n;
    SetFileFaults(faults);
    const int16_t r = Create("t", "NAME");
    SetFileFaults(FileFaults{});
    EXPECT_FALSE(SortFilesLeft(dir_)) << n;
    if (r >= 0) {
      built = true;
      EXPECT_EQ(Walk(r).size(), 400u) << n;
      EXPECT_EQ(VerifyIndex(r), 0) << n;
      continue;
    }
    EXPECT_TRUE(engine.lastError == kWriteFailed || engine.lastError == kCannotCreate)
        << n << ": " << engine.lastError;
    // No tree, or (a cut-short last header write) the whole tree under the header that still
    // carries the change marker.
    const std::string file = Content("T.NDX");
    if (file.size() > 512) {
      EXPECT_EQ(file.substr(280, 8), "TWCHANGE") << n;
    }
  }
  EXPECT_TRUE(built);
}

// A read that fails, of the table or of the sort file in any merge, fails the build (-140): a
// run is never dropped, not even by a unique index, where a count that falls short would pass.
TEST_F(BigIndexTest, FailedReadsFailTheBuild) {
  SetSortBufferLimitForTesting(100);
  MakeTextTable("t", 10, testing::NumberedKeys(400));
  bool built = false;
  int failures = 0;
  for (int32_t n = 1; n < 400 && !built; ++n) {
    std::remove("T.NDX");
    FileFaults faults;
    faults.failReadAt = n;
    SetFileFaults(faults);
    const int16_t r = Create("t", "NAME", true);
    SetFileFaults(FileFaults{});
    EXPECT_FALSE(SortFilesLeft(dir_)) << n;
    if (r >= 0) {
      built = true;
      EXPECT_EQ(Walk(r).size(), 400u) << n;
      EXPECT_EQ(VerifyIndex(r), 0) << n;
    } else {
      ++failures;
      EXPECT_EQ(engine.lastError, kReadFailed) << n;
    }
  }
  EXPECT_TRUE(built);
  EXPECT_GT(failures, 60);  // the table's reads and the merges' reads of the sort file
}

// A table file longer than 2 GiB cannot be a dBASE table: its open says so, in the engine and
// through the program.
TEST_F(BigIndexTest, TableLongerThanTwoGiB) {
  WriteBigTable(dir_.File("HUGE.DBF"), 10, 20);
  ASSERT_EQ(truncate(dir_.File("HUGE.DBF").c_str(), (int64_t{1} << 31) + 100), 0);
  EXPECT_EQ(OpenTable("HUGE", 0), kFailed);
  EXPECT_EQ(engine.lastError, kTableTooLarge);
  EXPECT_EQ(OpenTable("HUGE", 1), kFailed);
  EXPECT_EQ(engine.lastError, kTableTooLarge);
  if (testing::ProgramPath() == nullptr) GTEST_SKIP() << "TARNWICK_BIN is not set";
  const RunResult indexed = RunProgram("index HUGE.DBF h.ndx NAME");
  EXPECT_EQ(indexed.status, 1);
  EXPECT_NE(indexed.err.find("-290: the table file is longer than 2 GiB"), std::string::npos)
      << indexed.err;
}

// Two and four builds at once in one folder, each on a table of its own and each with runs to
// spill: every one answers its count, every index checks, and no sort file is left.
TEST_F(BigIndexTest, SeveralBuildsAtOnceInOneFolder) {
  if (testing::ProgramPath() == nullptr) GTEST_SKIP() << "TARNWICK_BIN is not set";
  constexpr int64_t kRecords = 60000;  // 13 runs of 4,678 keys of 10 characters
  for (const int builds : {2, 4}) {
    for (int b = 0; b < builds; ++b) {
      WriteBigTable(dir_.File("T" + std::to_string(b) + ".DBF"), kRecords + b, 10);
    }
    std::string script = "#!/bin/sh\n";
    for (int b = 0; b < builds; ++b) {
      const std::string table = "T" + std::to_string(b);
      script += "\"$1\" index " + table + ".DBF " + table + ".NDX NAME >" + table + ".out 2>&1 &\n";
    }
    script += "wait\n";
    testing::WriteFileBytes(dir_.File("builds.sh"), script);
    ASSERT_EQ(std::system(("sh builds.sh " + testing::Quote(testing::ProgramPath())).c_str()), 0);
    for (int b = 0; b < builds; ++b) {
      const std::string table = "T" + std::to_string(b);
      const std::string out = testing::ReadFileBytes(dir_.File(table + ".out"));
      EXPECT_NE(out.find(std::to_string(kRecords + b) + " records indexed"), std::string::npos)
          << builds << " builds: " << out;
      const RunResult checked = RunProgram("check " + table + ".DBF " + table + ".NDX");
      EXPECT_EQ(checked.status, 0) << builds << " builds: " << checked.out << checked.err;
    }
    EXPECT_FALSE(SortFilesLeft(dir_)) << builds << " builds";
  }
}

}  // namespace
}  // namespace tarnwick
