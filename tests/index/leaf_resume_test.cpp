// Skips along an index resumed from the remembered leaf, and seeks through the pages kept from
// earlier calls, give what the re-find from the root over pages read afresh gives, also when
// another process changed the index between two calls: each scenario runs twice on fresh files,
// once as it is and once with the remembered leaf wiped and the kept pages dropped before every
// call (which is the plain re-find), and the two runs must give the same answers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "index_fixture.h"
#include "index/page_cache.h"
#include "table/claims.h"
#include "table/table_locks.h"
#include "table/navigation.h"

namespace tarnwick {
namespace {

using testing::IndexTest;

std::string Key(int k) {
  char text[16];
  std::snprintf(text, sizeof text, "K%03d", k);
  return text;
}

// Writes record n (0: appends) with the given NAME.
using WriteName = std::function<void(int32_t n, const std::string& name)>;

struct Foreign {
  const char* name;
  // Runs in a child process on the shared files: the record the parent stands on is given.
  std::function<void(const WriteName& write, int32_t current)> change;
};

class LeafResumeTest : public IndexTest {
 protected:
  // Table with keys K000, K002, ... K118 in record order 1..60, indexed with four keys a page so
  // that there are many leaves and inserts split them.
  void MakeKeys(const std::string& name) {
    std::vector<std::string> keys;
    for (int i = 0; i < 60; ++i)
      keys.push_back(Key(2 * i));
    SetKeysPerPageForTesting(4);
    MakeTextTable(name, 6, keys);
    ASSERT_GE(Create(name, "NAME"), 0);
    // Held claims keep the index's pages between skips; a shared table reads each record
    // afresh and lets them go.
    ReleaseClaims(kReleaseAll);
  }

  // Another process making the change, on its own copy of the engine, through the same files.
  void InChild(const Foreign& foreign, int32_t current) {
    // The change comes between two engine calls: this one's locks are given back first (the
    // child shares their open files, and with them the locks).
    EndTableCall();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      foreign.change([this](int32_t n, const std::string& name) { WriteRow(n, name); }, current);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
  }

  // (result, record) of every step: forward skips with the foreign change before step 7 and
  // step 19, then backward skips to the top.
  std::vector<std::pair<int16_t, int32_t>> Run(const std::string& name, const Foreign& foreign,
                                               bool wipe) {
    std::vector<std::pair<int16_t, int32_t>> steps;
    MakeKeys(name);
    const int16_t index = CurrentTable()->activeIndex;
    EXPECT_EQ(GoTop(), kPositioned);
    for (int i = 0; i < 200; ++i) {
      const int32_t direction = i < 40 ? 1 : -1;
      if (i == 7 || i == 19) InChild(foreign, CurrentTable()->currentRecord);
      if (wipe) {
        IndexAt(index)->released.pageNumber = 0;
        ForgetIndexPages(index);
      }
      // Every tenth call is a seek for a key of the table (one that may have moved or gone); it
      // leaves the skips that follow on the record it finds.
      if (i % 10 == 5) {
        const int16_t found = IndexSeek(index, Key(2 * ((i * 7) % 60)).c_str());
        steps.emplace_back(found, CurrentRecordOf(index));
        EndTableCall();
        continue;
      }
      const int16_t r = Skip(direction);
      steps.emplace_back(r, CurrentTable()->currentRecord);
      EndTableCall();
      if (r != kPositioned && direction < 0) break;
    }
    return steps;
  }
};

TEST_F(LeafResumeTest, SkipsMatchTheReFindWhenAnotherProcessChangesTheIndex) {
  const std::vector<Foreign> cases = {
      {"nothing", [](const WriteName&, int32_t) {}},
      {"key inserted just before the current one",
       [](const WriteName& write, int32_t c) { write(0, Key(2 * (c - 1) - 1)); }},
      {"key inserted just after the current one",
       [](const WriteName& write, int32_t c) { write(0, Key(2 * (c - 1) + 1)); }},
      {"the current key again, for another record",
       [](const WriteName& write, int32_t c) { write(0, Key(2 * (c - 1))); }},
      {"the current record's key changed",
       [](const WriteName& write, int32_t c) { write(c, "A"); }},
      {"the current record's key changed and back",
       [](const WriteName& write, int32_t c) {
         write(c, "Z");
         write(c, Key(2 * (c - 1)));
       }},
      {"the key before the current one moved to the end",
       [](const WriteName& write, int32_t c) {
         if (c > 1) write(c - 1, "Z");
       }},
      {"leaves around the current one split",
       [](const WriteName& write, int32_t c) {
         for (int d = -9; d <= 9; d += 2)
           write(0, Key(2 * (c - 1) + d));
       }},
      {"the tree grows by a level",
       [](const WriteName& write, int32_t) {
         for (int k = 1; k < 240; k += 2)
           write(0, Key(k));
       }},
      {"the tree grows by a level, all of it before the current key",
       [](const WriteName& write, int32_t) {
         for (int k = 0; k < 120; ++k)
           write(0, "A" + Key(k));
       }},
      {"the leaf of the current key emptied",
       [](const WriteName& write, int32_t c) {
         for (int32_t n = c - 3; n <= c + 3; ++n)
           if (n >= 1 && n != c) write(n, "Z" + std::to_string(n));
       }},
  };
  int run = 0;
  for (const auto& foreign : cases) {
    const auto resumed = Run("r" + std::to_string(run), foreign, false);
    const auto reFound = Run("f" + std::to_string(run), foreign, true);
    ++run;
    EXPECT_EQ(resumed, reFound) << foreign.name;
    EXPECT_GT(resumed.size(), 40u) << foreign.name;
  }
}

// Without a change, the remembered leaf is what the skips run on.
TEST_F(LeafResumeTest, ConsecutiveSkipsRememberTheirLeaf) {
  MakeKeys("t");
  const int16_t index = CurrentTable()->activeIndex;
  ASSERT_EQ(GoTop(), kPositioned);
  ASSERT_EQ(Skip(1), kPositioned);
  ASSERT_EQ(Skip(1), kPositioned);
  EXPECT_GE(IndexAt(index)->released.pageNumber, 1);
  EXPECT_EQ(IndexAt(index)->released.record, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(IndexAt(index)->released.key), 6), "K004  ");
}

}  // namespace
}  // namespace tarnwick
