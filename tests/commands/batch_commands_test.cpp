// Commands 1000 and 1001 through the handler: strict values, whole-batch refusals, unique keys,
// a failure at every file call, the open-time repair they rely on, and reads in every order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/file_layer.h"
#include "test_support.h"

namespace tarnwick {
namespace {

using testing::EngineHost;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

const std::string US(1, '\x1F');
const std::string RS(1, '\x1E');

std::string Record(const std::vector<std::string>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i)
    text += (i > 0 ? US : "") + values[i];
  return text + RS;
}

class BatchCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_->Call({"33", "p", "5", "NAME,C,5,AGE,N,5,1,BORN,D,OK,L,NOTES,M", "0"}), "1");
  }
  std::string Call(const std::vector<std::string>& args) { return host_->Call(args); }
  std::string Status() { return host_->Global("gDBErrorFlag"); }
  // Every record from the top, in the active order.
  std::string All(const std::string& fields = "") {
    Call({"11"});
    return Call({"1001", "1000", fields, "+"});
  }
  // The program stops and starts again, as after a crash: the next open repairs what it finds.
  void Restart() {
    host_.reset();
    host_ = std::make_unique<EngineHost>();
  }

  TempDir dir_;
  std::unique_ptr<EngineHost> host_ = std::make_unique<EngineHost>();
};

TEST_F(BatchCommandsTest, AppendsStrictlyAndReadsBack) {
  const std::string batch = Record({"Ann", "42", "1983-05-02", "t", "line 1\r\nline 2"}) +
                            Record({"Bob", "7.66", "20000229", "N"}) + Record({"", "-.04"});
  EXPECT_EQ(Call({"1000", "", batch}), "3");
  EXPECT_EQ(Status(), "0");
  EXPECT_EQ(Call({"21"}), "3");  // the last record appended is current
  EXPECT_EQ(All(), Record({"1", "Ann", "42.0", "19830502", "T", "line 1\r\nline 2"}) +
                       Record({"2", "Bob", "7.7", "20000229", "F", ""}) +
                       Record({"3", "", "0.0", "        ", " ", ""}));
  EXPECT_EQ(Status(), "3");  // the end came before a thousand steps
  const std::string file = ReadFileBytes(dir_.File("P.DBF"));
  EXPECT_EQ(file[14], '\0');  // no batch mark left
  EXPECT_EQ(file.substr(file.size() - 1), "\x1A");
  EXPECT_NE(file.find(" Ann   42.019830502T"), std::string::npos);
  // Some fields named, in another order; the others stay blank.
  EXPECT_EQ(Call({"1000", "AGE, name", Record({"3", "Cy"})}), "1");
  EXPECT_EQ(Call({"1001", "-1", "NAME,AGE", "+"}), Record({"4", "Cy", "3.0"}));
}

TEST_F(BatchCommandsTest, ARefusedRecordRefusesTheBatchAndWritesNothing) {
  ASSERT_EQ(Call({"1000", "", Record({"Ann", "1"})}), "1");
  const std::string before = ReadFileBytes(dir_.File("P.DBF"));
  const std::string memoBefore = ReadFileBytes(dir_.File("P.DBT"));
  const struct {
    std::string fields;
    std::string bad;
    std::string answer;
  } cases[] = {
      {"NAME", "Toolong", "-630 2 NAME"},
      {"AGE", "1000", "-630 2 AGE"},    // four digits before the point of N(5,1)
      {"AGE", "999.95", "-630 2 AGE"},  // rounds to 1000.0
      {"AGE", "12a4", "-630 2 AGE"},
      {"AGE", "1e3", "-630 2 AGE"},
      {"BORN", "20231340", "-630 2 BORN"},
      {"BORN", "ABCDEFGH", "-630 2 BORN"},
      {"BORN", "2023-02-30", "-630 2 BORN"},
      {"OK", "X", "-630 2 OK"},
      {"NOTES",
       "a\x1A"
       "b",
       "-630 2 NOTES"},
      {"NOTES", std::string(32768, 'm'), "-620 2 NOTES"},
      {"NAME", "a" + US + "b", "-4 2"},  // more values than fields named
      {"NAME,WHO", "a", "-4 0 WHO"},
  };
  for (const auto& c : cases) {
    const std::string batch = Record({""}) + Record({c.bad}) + Record({""});
    EXPECT_EQ(Call({"1000", c.fields, batch}), c.answer) << c.fields << " " << c.bad.substr(0, 20);
    EXPECT_EQ(Status(), c.answer.substr(0, c.answer.find(' ')));
    EXPECT_EQ(ReadFileBytes(dir_.File("P.DBF")), before);
    EXPECT_EQ(ReadFileBytes(dir_.File("P.DBT")), memoBefore);
  }
}

TEST_F(BatchCommandsTest, UniqueKeysAreCheckedForTheWholeBatch) {
  ASSERT_EQ(Call({"31", "names", "NAME", "1", "0"}), "1");
  ASSERT_EQ(Call({"1000", "NAME", Record({"Ann"}) + Record({"Bob"})}), "2");
  const std::string before = ReadFileBytes(dir_.File("P.DBF"));
  EXPECT_EQ(Call({"1000", "NAME", Record({"Cy"}) + Record({"Dee"}) + Record({"Cy"})}), "-340 3");
  EXPECT_EQ(Call({"1000", "NAME", Record({"Eve"}) + Record({"Bob"})}), "-340 2");
  EXPECT_EQ(ReadFileBytes(dir_.File("P.DBF")), before);
  EXPECT_EQ(Call({"1000", "NAME", Record({"Cy"}) + Record({"Dee"})}), "2");
  EXPECT_EQ(Call({"34", "1"}), "0");
  EXPECT_EQ(All("NAME"), Record({"1", "Ann"}) + Record({"2", "Bob"}) + Record({"3", "Cy"}) +
                             Record({"4", "Dee"}));
  EXPECT_EQ(Call({"13", "Dee"}), "2");  // a key begins with Dee
}

// A failure at any write or flush of an indexed batch with memos: afterwards (the program
// restarted, the next open and the next call repairing what they find) the table holds the
// records before the batch or the whole batch, every memo reads, and the index verifies.
TEST_F(BatchCommandsTest, AFailureAtAnyFileCallLeavesTheBatchWholeOrAbsent) {
  ASSERT_EQ(Call({"31", "names", "NAME", "0", "0"}), "1");
  ASSERT_EQ(Call({"1000", "NAME,NOTES", Record({"Ann", "first"})}), "1");
  const std::string one = Record({"1", "Ann", "first"});
  const std::string batch = Record({"Bob", "second"}) + Record({"Cy", "third"});
  const std::string three = one + Record({"2", "Bob", "second"}) + Record({"3", "Cy", "third"});
  // The batch makes fewer than 40 writes and flushes; every one of them fails once.
  int failed = 0;
  for (int kind = 0; kind < 2; ++kind) {
    for (int nth = 1; nth <= 40; ++nth) {
      FileFaults faults;
      (kind == 0 ? faults.shortWriteAt : faults.failFlushAt) = nth;
      SetFileFaults(faults);
      const std::string answer = Call({"1000", "NAME,NOTES", batch});
      SetFileFaults(FileFaults{});
      Restart();
      ASSERT_EQ(Call({"3", "p"}), "1");
      ASSERT_EQ(Call({"7", "names"}), "1");
      const std::string all = All("NAME,NOTES");
      EXPECT_TRUE(all == one || all == three) << kind << " " << nth << ": " << all;
      EXPECT_EQ(answer == "2", all == three) << kind << " " << nth << ": " << answer;
      EXPECT_EQ(Call({"34", "1"}), "0") << kind << " " << nth;
      if (answer == "2") {
        ASSERT_EQ(Call({"17", "2", "3"}), "0");  // back to one record for the next fault
      } else {
        ++failed;
      }
    }
  }
  EXPECT_GE(failed, 8);  // the faults did land in the batch's own writes and flushes
}

// A memo write (command 25) failing at any write or flush: the memo reads as before or as
// written, and the answer says which; a retry never finds half of it.
TEST_F(BatchCommandsTest, AMemoWriteFailingAtAnyFileCallLeavesTheOldMemoOrTheNew) {
  ASSERT_EQ(Call({"31", "names", "NAME", "0", "0"}), "1");
  ASSERT_EQ(Call({"1000", "NAME,NOTES", Record({"Ann", "old text"})}), "1");
  const std::string fresh(3000, 'n');
  int failed = 0;
  for (int kind = 0; kind < 2; ++kind) {
    for (int nth = 1; nth <= 12; ++nth) {
      ASSERT_EQ(Call({"10", "1"}), "0");
      FileFaults faults;
      (kind == 0 ? faults.shortWriteAt : faults.failFlushAt) = nth;
      SetFileFaults(faults);
      const std::string answer = Call({"25", "NOTES", fresh});
      SetFileFaults(FileFaults{});
      Restart();
      ASSERT_EQ(Call({"3", "p"}), "1");
      ASSERT_EQ(Call({"7", "names"}), "1");
      ASSERT_EQ(Call({"10", "1"}), "0");
      const std::string memo = Call({"24", "NOTES"});
      EXPECT_EQ(memo, answer == "3000" ? fresh : "old text") << kind << " " << nth << " " << answer;
      EXPECT_EQ(Call({"34", "1"}), "0");
      if (answer == "3000") {
        ASSERT_EQ(Call({"25", "NOTES", "old text"}), "8");
      } else {
        ++failed;
      }
    }
  }
  EXPECT_GE(failed, 4);
}

// A batch that died before its count, found by a program that had the table open all along:
// whoever takes the append position next (or rebuilds an index from the table) cuts it first.
TEST_F(BatchCommandsTest, ADeadBatchIsCutByTheProgramsThatHaveTheTableOpen) {
  ASSERT_EQ(Call({"31", "names", "NAME", "1", "0"}), "1");
  ASSERT_EQ(Call({"1000", "NAME", Record({"Ann"}) + Record({"Bob"})}), "2");
  Call({"21"});  // ends the call: nothing is held
  const std::string table = ReadFileBytes(dir_.File("P.DBF"));
  const std::string index = ReadFileBytes(dir_.File("NAMES.NDX"));
  // What a batch of three that died after writing its records leaves: the records past the
  // count, the batch mark, the index marked.
  const auto dead = [&] {
    std::string bytes = table.substr(0, table.size() - 1);
    const size_t length = (table.size() - 1 - (32 * 6 + 1)) / 2;
    for (const char* name : {"dead1", "dead2", "dead3"}) {
      std::string record(length, ' ');
      record.replace(1, 5, name);
      bytes += record;
    }
    bytes[14] = 1;
    WriteFileBytes(dir_.File("P.DBF"), bytes + "\x1A");
    std::string marked = index;
    marked.replace(280, 8, "TWCHANGE");
    WriteFileBytes(dir_.File("NAMES.NDX"), marked);
  };
  dead();
  // A read along the marked index: the rebuild comes after the cut, never over the dead records.
  Call({"11"});
  EXPECT_EQ(Call({"1001", "10", "NAME", "+"}), Record({"1", "Ann"}) + Record({"2", "Bob"}));
  EXPECT_EQ(Call({"19"}), "2");
  EXPECT_EQ(Call({"34", "1"}), "0");
  EXPECT_EQ(Call({"1000", "NAME", Record({"dead1"})}), "1");
  EXPECT_EQ(Call({"17", "3", "3"}), "0");
  // An append: the dead records are not taken for the table's.
  dead();
  ASSERT_EQ(Call({"10", "1"}), "0");  // command 30 appends from a current record
  EXPECT_EQ(Call({"30", "", "0", "NAME,Cy"}), "0");
  EXPECT_EQ(Call({"19"}), "3");
  EXPECT_EQ(Call({"34", "1"}), "0");
  const std::string after = ReadFileBytes(dir_.File("P.DBF"));
  EXPECT_EQ(after[14], '\0');
  EXPECT_EQ(after.find("dead"), std::string::npos);
}

// A batch of several durable steps: a key it holds twice refuses it before the first step, and a
// failure in a later step answers where the batch stopped (the earlier steps stand).
TEST_F(BatchCommandsTest, ABatchOfSeveralStepsIsCheckedWholeAndSaysWhereItStopped) {
  std::string fields = "F0,C,10";
  for (int i = 1; i <= 16; ++i)
    fields += ",F" + std::to_string(i) + ",C,254";
  ASSERT_EQ(Call({"33", "wide", "17", fields, "0"}), "2");
  ASSERT_EQ(Call({"31", "keys", "F0", "1", "0"}), "1");
  std::string batch;
  for (int i = 1; i <= 1100; ++i)
    batch += Record({"k" + std::to_string(i)});
  EXPECT_EQ(Call({"1000", "F0", batch + Record({"k1"})}), "-340 1101");
  EXPECT_EQ(Call({"19"}), "0");
  ASSERT_EQ(Call({"8", "1"}), "0");  // without the index: the mark, the records, the count a step
  FileFaults faults;
  faults.shortWriteAt = 4;  // the second step's mark
  SetFileFaults(faults);
  const std::string answer = Call({"1000", "F0", batch});
  SetFileFaults(FileFaults{});
  const std::string first = Call({"19"});
  EXPECT_EQ(answer, "-160 " + std::to_string(std::stoi(first) + 1));
  EXPECT_GT(std::stoi(first), 0);
  EXPECT_LT(std::stoi(first), 1100);
}

// A compaction that died before its journal was complete left its new memo file beside the
// table: the next read-write open deletes it; a read-only open leaves it.
TEST_F(BatchCommandsTest, AnOpenDropsTheNewMemoFileOfACompactionThatDied) {
  ASSERT_EQ(Call({"1000", "NAME,NOTES", Record({"Ann", "memo"})}), "1");
  Call({"2"});
  WriteFileBytes(dir_.File("P.DBF-compact"), std::string(1024, 'x'));
  Restart();
  ASSERT_EQ(Call({"51", "p"}), "1");
  Call({"4", "1"});
  EXPECT_EQ(ReadFileBytes(dir_.File("P.DBF-compact")).size(), 1024u);
  ASSERT_EQ(Call({"3", "p"}), "1");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("P.DBF-compact")));
  ASSERT_EQ(Call({"10", "1"}), "0");
  EXPECT_EQ(Call({"24", "NOTES"}), "memo");
}

// What the open cuts: records past the count only when a dead append explains them.
TEST_F(BatchCommandsTest, TheOpenCutsOnlyUnacknowledgedRecords) {
  ASSERT_EQ(Call({"1000", "NAME", Record({"a"}) + Record({"b"}) + Record({"c"}) + Record({"d"})}),
            "4");
  Call({"2"});
  const std::string four = ReadFileBytes(dir_.File("P.DBF"));
  const auto withCount = [&](char count, char mark) {
    std::string bytes = four;
    bytes[4] = count;
    bytes[14] = mark;
    return bytes;
  };
  const struct {
    char count;
    char mark;
    const char* records;
  } cases[] = {
      {2, 0, "4"},  // two records past the count and no mark: a damaged count, nothing cut
      {3, 0, "3"},  // one record past the count: an append that died before its count
      {2, 1, "2"},  // the batch mark: a batch that died before its count
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir_.File("P.DBF"), withCount(c.count, c.mark));
    Restart();
    ASSERT_EQ(Call({"3", "p"}), "1");
    EXPECT_EQ(Call({"19"}), c.records) << int{c.count} << " " << int{c.mark};
    Call({"4", "1"});
    const std::string after = ReadFileBytes(dir_.File("P.DBF"));
    EXPECT_EQ(after[14], '\0');
    EXPECT_EQ(after[4], c.count);
  }
}

TEST_F(BatchCommandsTest, ReadsInIndexOrderBackwardsFilteredAndWithDeletedRecords) {
  ASSERT_EQ(
      Call({"1000", "NAME,AGE",
            Record({"c", "3"}) + Record({"a", "1"}) + Record({"d", "4"}) + Record({"b", "2"})}),
      "4");
  ASSERT_EQ(Call({"15", "4", "4"}), "0");  // record 4 deleted
  ASSERT_EQ(Call({"31", "names", "NAME", "0", "0"}), "1");
  EXPECT_EQ(All("NAME"), Record({"2", "a"}) + "*" + Record({"4", "b"}) + Record({"1", "c"}) +
                             Record({"3", "d"}));
  // Two at a time, each call going on from where the last one stopped.
  Call({"11"});
  EXPECT_EQ(Call({"1001", "2", "NAME"}), "*" + Record({"4", "b"}) + Record({"1", "c"}));
  EXPECT_EQ(Status(), "0");
  EXPECT_EQ(Call({"1001", "-2", "NAME"}), "*" + Record({"4", "b"}) + Record({"2", "a"}));
  EXPECT_EQ(Call({"1001", "-2", "NAME"}), "");
  EXPECT_EQ(Status(), "1");  // stopped on the first record
  ASSERT_EQ(Call({"35", "AGE > 1"}), "0");
  EXPECT_EQ(All("NAME"), "*" + Record({"4", "b"}) + Record({"1", "c"}) + Record({"3", "d"}));
  EXPECT_EQ(Call({"1001", "1", "NOPE"}), "-4");
}

}  // namespace
}  // namespace tarnwick
