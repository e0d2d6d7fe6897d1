// Every kind of change another program makes while this one keeps record and index pages: after
// it, this program's walks, go-tos and skips answer what a program that opens the table afresh
// answers. The other program runs with the change record trusted or forced off.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace tarnwick::testing {
namespace {

constexpr int kRecords = 900;
const std::string US(1, '\x1F');
const std::string RS(1, '\x1E');

// Keys that run backwards through the file, so that the index order visits the pages out of turn.
std::string Name(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "N%05d", (kRecords - n) * 3);
  return text;
}

struct Change {
  const char* what;
  bool shmOff;  // the other program runs with TARNWICK_SHM=off
  std::vector<std::vector<std::string>> calls;
};

std::vector<Change> Changes() {
  const std::string added = "A00001" + US + "added" + RS + "N00004" + US + "added too" + RS;
  return {
      {"a rewrite", false, {{"10", "450"}, {"30", "", "450", "NOTE,rewritten"}}},
      {"a rewrite, change record off", true, {{"10", "450"}, {"30", "", "450", "NOTE,rewritten"}}},
      {"a rewrite of a key", false, {{"10", "2"}, {"30", "", "2", "NAME,Z00000"}}},
      {"an append", false, {{"30", "", "0", "NAME,A00000\rNOTE,appended"}}},
      {"an append, change record off", true, {{"30", "", "0", "NAME,A00000\rNOTE,appended"}}},
      {"a batch append", false, {{"1000", "NAME,NOTE", added}}},
      {"a batch append, change record off", true, {{"1000", "NAME,NOTE", added}}},
      {"deletions", false, {{"15", "100", "140"}}},
      {"deletions, change record off", true, {{"15", "100", "140"}}},
      {"a pack", false, {{"15", "1", "60"}, {"15", "700", "899"}, {"18"}}},
      {"a pack, change record off", true, {{"15", "1", "60"}, {"15", "700", "899"}, {"18"}}},
      {"a removal", false, {{"17", "10", "800"}}},
      {"a memo rewrite and compaction",
       false,
       {{"10", "5"}, {"25", "NOTES", "a longer memo than before"}, {"1002"}}},
      {"a pack that compacts the memo file",
       false,
       {{"10", "5"}, {"25", "NOTES", "a longer memo"}, {"15", "1", "3"}, {"18", "M"}}},
      {"an index rebuild, change record off", true, {{"15", "1", "850"}, {"18"}}},
  };
}

class KeptRecordsWritersTest : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_.Call({"33", "t", "3", "NAME,C,10,NOTE,C,40,NOTES,M", "0"}), "1");
    std::string records;
    for (int n = 1; n <= kRecords; ++n)
      records += Name(n) + US + "first" + US + "memo " + std::to_string(n) + RS;
    ASSERT_EQ(host_.Call({"1000", "NAME,NOTE,NOTES", records}), std::to_string(kRecords));
    ASSERT_EQ(host_.Call({"31", "t", "NAME", "0", "0"}), "1");
    ASSERT_EQ(host_.Call({"6"}), "0");
  }

  // What a program sees of the table: every record in index order through batch reads, both
  // ways, and records by go-to and by single skips.
  static std::string View(EngineHost& host) {
    // One call after another: each answer is added before the next call is made.
    std::string all;
    const auto add = [&](const std::vector<std::string>& args) { all += host.Call(args) + "|"; };
    add({"11"});
    add({"1001", "250", "NAME,NOTE,NOTES", "+"});
    for (int calls = 0; calls < kRecords; ++calls) {
      const std::string more = host.Call({"1001", "250", "NAME,NOTE,NOTES"});
      if (more.empty()) break;
      all += more;
    }
    add({"12"});
    add({"1001", "-333", "NAME,NOTE"});
    const int count = std::atoi(host.Call({"19"}).c_str());
    all += std::to_string(count) + "|";
    for (int n = 1; n <= count; n += 7) {
      add({"10", std::to_string(n)});
      add({"26", "NAME"});
      add({"26", "NOTE"});
      add({"26", "NOTES"});
    }
    add({"11"});
    for (int n = 0; n < 40; ++n) {
      add({"14", "1"});
      add({"21"});
      add({"26", "NOTE"});
    }
    return all;
  }

  TempDir dir_;
  EngineHost host_;
};

TEST_P(KeptRecordsWritersTest, AnotherProgramsChangeIsSeenAsByAFreshOpen) {
  const Change change = Changes()[GetParam()];
  const std::string freshView = dir_.File("fresh.txt");
  OtherProgram writer([&] {
    if (change.shmOff) setenv("TARNWICK_SHM", "off", 1);
    if (host_.Call({"3", "t"}) != "1" || host_.Call({"7", "t"}) != "1") return 3;
    for (const auto& call : change.calls) {
      const std::string answer = host_.Call(call);
      if (!answer.empty() && answer[0] == '-') return 4;
    }
    // What a program that opens the table now sees.
    if (host_.Call({"6"}) != "0" || host_.Call({"3", "t"}) != "1" || host_.Call({"7", "t"}) != "1")
      return 5;
    const std::string view = View(host_);
    FILE* out = std::fopen(freshView.c_str(), "wb");
    if (out == nullptr || std::fwrite(view.data(), 1, view.size(), out) != view.size() ||
        std::fclose(out) != 0 || host_.Call({"6"}) != "0") {
      return 6;
    }
    return 0;
  });
  ASSERT_TRUE(writer.started());
  ASSERT_EQ(host_.Call({"3", "t"}), "1");
  ASSERT_EQ(host_.Call({"7", "t"}), "1");
  // Pages kept: the second view reads them.
  const std::string before = View(host_);
  EXPECT_EQ(View(host_), before);
  ASSERT_EQ(writer.RunAndWait(), 0) << change.what;
  const std::string fresh = ReadFileBytes(freshView);
  EXPECT_NE(fresh, before) << change.what;
  const std::string seen = View(host_);
  size_t at = 0;
  while (at < seen.size() && at < fresh.size() && seen[at] == fresh[at])
    ++at;
  EXPECT_EQ(seen, fresh) << change.what << " differs at " << at << ": seen "
                         << seen.substr(at > 40 ? at - 40 : 0, 120) << " fresh "
                         << fresh.substr(at > 40 ? at - 40 : 0, 120);
}

INSTANTIATE_TEST_SUITE_P(EveryChange, KeptRecordsWritersTest,
                         ::testing::Range(size_t{0}, Changes().size()));

}  // namespace
}  // namespace tarnwick::testing

#endif
