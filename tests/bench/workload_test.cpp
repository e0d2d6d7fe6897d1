// The standard workload's generator and data set against the vectors published with the
// workload: any difference here would make the comparison with other systems meaningless.
#include "workload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace tarnwick {
namespace {

// The three values are in the order the generator gives them; the first one is record 1's
// name length draw: 5 + 6255019084209693600 mod 8 = 5 letters, "EABAH".
TEST(WorkloadGenerator, FirstOutputsOfTheDatasetSeed) {
  XorShift64Star random(kDatasetSeed);
  EXPECT_EQ(random.Next(), 6255019084209693600ULL);
  EXPECT_EQ(random.Next(), 14430073426741505498ULL);
  EXPECT_EQ(random.Next(), 14575455857230217846ULL);
}

class WorkloadDataset : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { records_ = new std::vector<DatasetRecord>(MakeDataset(100000)); }
  static void TearDownTestSuite() {
    delete records_;
    records_ = nullptr;
  }
  static const std::vector<DatasetRecord>& Records() { return *records_; }

 private:
  static std::vector<DatasetRecord>* records_;
};

std::vector<DatasetRecord>* WorkloadDataset::records_ = nullptr;

TEST_F(WorkloadDataset, RecordTexts) {
  struct Case {
    size_t record;
    const char* text;
  };
  const Case cases[] = {
      {1, "EABAH               CITY12          2319460728   7620.27"},
      {2, "VMMWXZPPIUY         CITY16          1919470114  76473.86"},
      {3, "LVGDZCXEPYQC        CITY45          8520090307  60653.30"},
      {100000, "HPACEYEAFG          CITY24          7619791001  10333.80"},
  };
  ASSERT_EQ(Records().size(), 100000u);
  for (const Case& c : cases) {
    const std::string text = Records()[c.record - 1].Text();
    EXPECT_EQ(text.size(), static_cast<size_t>(kRecordTextWidth)) << "record " << c.record;
    EXPECT_EQ(text, c.text) << "record " << c.record;
  }
}

TEST_F(WorkloadDataset, WholeDatasetFigures) {
  EXPECT_EQ(DatasetFnv1a(Records()), 0x70c5eac0fa3d242bULL);
  EXPECT_EQ(AgeSum(Records()), 4945958);
  EXPECT_EQ(FilterCount(Records()), 942);
}

TEST_F(WorkloadDataset, RareDuplicateNames) {
  // Six records repeat an earlier NAME: the seek check must accept any of them.
  std::vector<std::string> names;
  for (const DatasetRecord& record : Records())
    names.push_back(record.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names.end() - std::unique(names.begin(), names.end()), 6);
}

TEST(WorkloadLookups, FirstSeekRecords) {
  const std::vector<int32_t> records = MakeSeekRecords(100000, kLookups);
  ASSERT_EQ(records.size(), static_cast<size_t>(kLookups));
  EXPECT_EQ(records[0], 88766);
  EXPECT_EQ(records[1], 5400);
  EXPECT_EQ(records[2], 78010);
}

TEST_F(WorkloadDataset, UpdatesAndTheAgeSumAfterThem) {
  const std::vector<AgeUpdate> updates = MakeUpdates(100000, kLookups);
  ASSERT_EQ(updates.size(), static_cast<size_t>(kLookups));
  const AgeUpdate first[] = {{25900, 89}, {18572, 76}, {27024, 2}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(updates[i].record, first[i].record) << "update " << i + 1;
    EXPECT_EQ(updates[i].age, first[i].age) << "update " << i + 1;
  }
  EXPECT_EQ(AgeSumAfterUpdates(Records(), updates), 4962690);
}

TEST(WorkloadSmallDataset, FiguresAtTwoThousandRecords) {
  const std::vector<DatasetRecord> records = MakeDataset(2000);
  EXPECT_EQ(DatasetFnv1a(records), 0xfc33e09ab20f637aULL);
  EXPECT_EQ(FilterCount(records), 13);
  EXPECT_EQ(AgeSumAfterUpdates(records, MakeUpdates(2000, kLookups)), 99801);
}

}  // namespace
}  // namespace tarnwick
