// Record pages kept across calls, in real processes: a program that walks a table in index order
// again and again takes its records from the pages it kept, and still sees at once what another
// program rewrote or appended meanwhile, through the batch read, a go-to and a skip alike.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "table/kept_records.h"
#include "test_support.h"

namespace tarnwick::testing {
namespace {

constexpr int kRecords = 600;

// The NAME of record n as first written: the keys run backwards through the file, so that the
// index order visits the pages out of turn.
std::string Name(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "N%05d", (kRecords - n) * 3);
  return text;
}

class KeptRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_.Call({"33", "t", "2", "NAME,C,10,NOTE,C,40", "0"}), "1");
    ASSERT_EQ(host_.Call({"31", "t", "NAME", "0", "0"}), "1");
    for (int n = 1; n <= kRecords; ++n)
      ASSERT_EQ(host_.Call({"30", "", "0", "NAME," + Name(n) + "\rNOTE,first"}), "0");
    ASSERT_EQ(host_.Call({"6"}), "0");
  }

  // Every record in index order through batch reads of 250: "number US NAME US NOTE RS" each.
  std::string WalkAll() {
    std::string all =
        host_.Call({"11"}) == "0" ? host_.Call({"1001", "250", "NAME,NOTE", "+"}) : "";
    for (int calls = 0; calls < kRecords; ++calls) {
      const std::string more = host_.Call({"1001", "250", "NAME,NOTE"});
      if (more.empty()) break;
      all += more;
    }
    return all;
  }

  TempDir dir_;
  EngineHost host_;
};

TEST_F(KeptRecordsTest, AnotherProgramsChangesAreSeenThroughKeptPages) {
  // Another program: once the reader has kept its pages, it rewrites a record in the middle of
  // the file and appends one whose key sorts first, then closes.
  OtherProgram writer([&] {
    if (host_.Call({"3", "t"}) != "1" || host_.Call({"7", "t"}) != "1") return 3;
    if (host_.Call({"10", "300"}) != "0" ||
        host_.Call({"30", "", "300", "NAME,A00300\rNOTE,rewritten"}) != "0" ||
        host_.Call({"30", "", "0", "NAME,A00000\rNOTE,appended"}) != "0" ||
        host_.Call({"6"}) != "0") {
      return 4;
    }
    return 0;
  });
  ASSERT_TRUE(writer.started());
  ASSERT_EQ(host_.Call({"3", "t"}), "1");
  ASSERT_EQ(host_.Call({"7", "t"}), "1");
  const std::string before = WalkAll();
  const KeptRecordFigures warm = KeptRecordReadFigures();
  EXPECT_EQ(WalkAll(), before);
  const KeptRecordFigures again = KeptRecordReadFigures();
  if (ChangeRecordForcedOff()) {
    EXPECT_EQ(again.taken, warm.taken);
  } else {
    // The second walk reads no page: every record comes from the kept ones.
    EXPECT_GE(again.taken - warm.taken, kRecords - 1);
    EXPECT_EQ(again.pagesRead, warm.pagesRead);
  }
  // Single reads take the kept pages too, and see the same bytes.
  ASSERT_EQ(host_.Call({"10", "300"}), "0");
  EXPECT_EQ(host_.Call({"26", "NOTE"}).substr(0, 5), "first");
  ASSERT_EQ(writer.RunAndWait(), 0);

  // What the other program wrote, at once: the rewritten record by go-to, the new first key by
  // a skip from the top, and both in the walk.
  ASSERT_EQ(host_.Call({"10", "300"}), "0");
  EXPECT_EQ(host_.Call({"26", "NOTE"}).substr(0, 9), "rewritten");
  ASSERT_EQ(host_.Call({"11"}), "0");
  EXPECT_EQ(host_.Call({"26", "NOTE"}).substr(0, 8), "appended");
  ASSERT_EQ(host_.Call({"14", "1"}), "0");
  EXPECT_EQ(host_.Call({"26", "NAME"}).substr(0, 6), "A00300");
  const std::string after = WalkAll();
  EXPECT_EQ(after.find("601\x1F"
                       "A00000\x1F"
                       "appended\x1E"),
            0u)
      << after.substr(0, 40);
  EXPECT_NE(after.find("\x1E"
                       "300\x1F"
                       "A00300\x1F"
                       "rewritten\x1E"),
            std::string::npos);
  EXPECT_EQ(after.find("first\x1E"
                       "300\x1F"),
            std::string::npos);
  EXPECT_EQ(after.size(), before.size() +
                              std::string("601\x1F"
                                          "A00000\x1F"
                                          "appended\x1E")
                                  .size() +
                              std::string("rewritten").size() - std::string("first").size());
}

// Another program that opens the table for writing and closes it again without writing tells
// nobody of a change: the pages this one kept stay good.
TEST_F(KeptRecordsTest, AnOpenAndCloseThatWriteNothingKeepThePages) {
  OtherProgram other([&] {
    if (host_.Call({"3", "t"}) != "1" || host_.Call({"6"}) != "0") return 3;
    return 0;
  });
  ASSERT_TRUE(other.started());
  ASSERT_EQ(host_.Call({"3", "t"}), "1");
  ASSERT_EQ(host_.Call({"7", "t"}), "1");
  const std::string walked = WalkAll();
  ASSERT_EQ(other.RunAndWait(), 0);
  const KeptRecordFigures before = KeptRecordReadFigures();
  EXPECT_EQ(WalkAll(), walked);
  const KeptRecordFigures after = KeptRecordReadFigures();
  if (!ChangeRecordForcedOff()) {
    EXPECT_EQ(after.pagesRead, before.pagesRead);
    EXPECT_GE(after.taken - before.taken, kRecords - 1);
  }
}

// This program's own writes: a rewrite between two walks is seen by the next, and a walk after
// whole-table work (a pack that moves every record) finds the records where they now lie.
TEST_F(KeptRecordsTest, OwnRewritesAndPacksAreSeen) {
  ASSERT_EQ(host_.Call({"3", "t"}), "1");
  ASSERT_EQ(host_.Call({"7", "t"}), "1");
  WalkAll();
  WalkAll();
  ASSERT_EQ(host_.Call({"10", "2"}), "0");
  ASSERT_EQ(host_.Call({"30", "", "2", "NOTE,changed"}), "0");
  EXPECT_NE(WalkAll().find("2\x1F" + Name(2) +
                           "\x1F"
                           "changed\x1E"),
            std::string::npos);
  ASSERT_EQ(host_.Call({"15", "1", "1"}), "0");
  ASSERT_EQ(host_.Call({"18"}), "0");
  const std::string packed = WalkAll();
  // Record 2 is record 1 now; the last record is 599.
  EXPECT_NE(packed.find("1\x1F" + Name(2) +
                        "\x1F"
                        "changed\x1E"),
            std::string::npos);
  EXPECT_NE(packed.find("599\x1F" + Name(kRecords) + "\x1F"), std::string::npos);
  EXPECT_EQ(packed.find("\x1E"
                        "600\x1F"),
            std::string::npos);
  EXPECT_NE(packed.rfind("600\x1F", 0), 0u);
  ASSERT_EQ(host_.Call({"10", "1"}), "0");
  EXPECT_EQ(host_.Call({"26", "NOTE"}).substr(0, 7), "changed");
}

// The same table opened twice in this program, under two names: the second handle's writes are
// another writer's to the first, whose kept pages give way to them.
TEST_F(KeptRecordsTest, ASecondHandleOfTheSameTableIsAnotherWriter) {
  ASSERT_EQ(host_.Call({"3", "t"}), "1");
  ASSERT_EQ(host_.Call({"7", "t"}), "1");
  const std::string before = WalkAll();
  EXPECT_EQ(WalkAll(), before);
  ASSERT_EQ(host_.Call({"3", dir_.File("t")}), "2");
  host_.Call({"5", "2"});
  ASSERT_EQ(host_.Call({"36"}), "2");
  ASSERT_EQ(host_.Call({"10", "300"}), "0");
  ASSERT_EQ(host_.Call({"30", "", "300", "NOTE,rewritten"}), "0");
  ASSERT_EQ(host_.Call({"15", "5", "5"}), "0");
  host_.Call({"5", "1"});
  ASSERT_EQ(host_.Call({"36"}), "1");
  const std::string after = WalkAll();
  EXPECT_NE(after.find("\x1E"
                       "300\x1F" +
                       Name(300) +
                       "\x1F"
                       "rewritten\x1E"),
            std::string::npos);
  EXPECT_NE(after.find("\x1E*5\x1F" + Name(5) + "\x1F"), std::string::npos);
  ASSERT_EQ(host_.Call({"10", "300"}), "0");
  EXPECT_EQ(host_.Call({"26", "NOTE"}).substr(0, 9), "rewritten");
}

}  // namespace
}  // namespace tarnwick::testing

#endif
