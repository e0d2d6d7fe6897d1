// Opening, finding, selecting and closing tables; the file-name rule on a file system that
// tells letter cases apart.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "table/field_access.h"
#include "table/file_names.h"
#include "table/record_storage.h"
#include "table/table_chains.h"
#include "table/table_lifecycle.h"
#include "table/table_slot.h"
#include "table_fixture.h"

namespace tarnwick {
namespace {

using testing::FieldSpec;
using testing::TableBytes;
using testing::TableTest;

const std::vector<FieldSpec> kFields = {{"NAME", 'C', 3}};

class TableLifecycleTest : public TableTest {
 protected:
  void Make(const std::string& file) { Write(file, TableBytes(kFields, {" ABC"})); }
};

TEST_F(TableLifecycleTest, OpenTwiceAnswersTheOpenTable) {
  Make("PEOPLE.DBF");
  Make("ORDERS.DBF");
  ASSERT_EQ(OpenTable("people", 0), 0);
  ASSERT_EQ(OpenTable("orders", 0), 1);
  EXPECT_EQ(engine.currentTable, 1);
  EXPECT_EQ(OpenTable("People.Dbf", 1), 0);
  EXPECT_EQ(engine.currentTable, 1);  // not made current
  EXPECT_EQ(FindOpenTable("PEOPLE"), 0);
  EXPECT_EQ(FindOpenTable("nobody"), -1);
}

TEST_F(TableLifecycleTest, SelectAndCloseOrder) {
  for (const char* name : {"A.DBF", "B.DBF", "C.DBF"})
    Make(name);
  ASSERT_EQ(OpenTable("a", 0), 0);
  ASSERT_EQ(OpenTable("b", 0), 1);
  ASSERT_EQ(OpenTable("c", 0), 2);
  engine.lastError = kSuccess;
  EXPECT_EQ(SelectTable(7), -1);
  EXPECT_EQ(SelectTable(-1), -1);
  EXPECT_EQ(engine.currentTable, 2);
  EXPECT_EQ(engine.lastError, kSuccess);
  EXPECT_EQ(SelectTable(0), 0);
  EXPECT_EQ(engine.currentTable, 0);
  // Closing a table makes the newest remaining table current.
  ASSERT_EQ(CloseTable(), 0);
  EXPECT_EQ(engine.currentTable, 2);
  ASSERT_EQ(CloseTable(), 0);
  EXPECT_EQ(engine.currentTable, 1);
  // A freed slot is used again by the next open.
  ASSERT_EQ(OpenTable("c", 0), 2);
  ASSERT_EQ(CloseAllTables(), 0);
  EXPECT_EQ(engine.currentTable, -1);
  EXPECT_EQ(engine.tableChainAnchor, -1);
  EXPECT_EQ(CloseTable(), -1);
  EXPECT_EQ(engine.lastError, kNoCurrentTable);
}

TEST_F(TableLifecycleTest, OpenTablesAreWalkedNewestFirst) {
  std::vector<int16_t> seen;
  EXPECT_EQ(ForEachOpenTable([&](int16_t n) { seen.push_back(n); }), -1);
  EXPECT_TRUE(seen.empty());
  for (const char* name : {"A.DBF", "B.DBF", "C.DBF"})
    Make(name);
  ASSERT_EQ(OpenTable("a", 0), 0);
  ASSERT_EQ(OpenTable("b", 0), 1);
  ASSERT_EQ(OpenTable("c", 0), 2);
  ASSERT_EQ(SelectTable(1), 1);
  ASSERT_EQ(CloseTable(), 0);
  ForEachOpenTable([&](int16_t n) { seen.push_back(n); });
  EXPECT_EQ(seen, (std::vector<int16_t>{2, 0}));
  // A visit that answers true ends the walk there.
  seen.clear();
  EXPECT_EQ(ForEachOpenTable([&](int16_t n) {
              seen.push_back(n);
              return true;
            }),
            2);
  EXPECT_EQ(seen, (std::vector<int16_t>{2}));
  EXPECT_EQ(ForEachOpenTable([](int16_t) { return false; }), -1);
  EXPECT_TRUE(TableIsOpen(0));
  EXPECT_FALSE(TableIsOpen(1));
  EXPECT_FALSE(TableIsOpen(-1));
  EXPECT_FALSE(TableIsOpen(7));
}

TEST_F(TableLifecycleTest, ManyTablesGrowThePool) {
  for (int i = 0; i < 20; ++i) {
    std::string name = "T" + std::to_string(i) + ".DBF";
    Make(name);
    ASSERT_EQ(OpenTable(name.c_str(), 0), i);
  }
  ASSERT_EQ(SelectTable(3), 3);
  ASSERT_EQ(ReadRecord(1), 0);
  EXPECT_EQ(testing::FieldString(0), "ABC");
  EXPECT_STREQ(CurrentTable()->name, "T3.DBF");
}

TEST_F(TableLifecycleTest, DateIsWrittenBackOnlyAfterWrites) {
  Make("D.DBF");
  const std::string before = Content("D.DBF");
  ASSERT_EQ(OpenTable("d", 0), 0);
  ASSERT_EQ(ReadRecord(1), 0);
  ASSERT_EQ(CloseTable(), 0);
  EXPECT_EQ(Content("D.DBF"), before);  // read only: nothing written, 2024 date kept

  ASSERT_EQ(OpenTable("d", 0), 0);
  ASSERT_EQ(ReadRecord(1), 0);
  ASSERT_EQ(WriteRecord(1), 0);
  ASSERT_EQ(CloseTable(), 0);
  std::string after = Content("D.DBF");
  EXPECT_GT(static_cast<uint8_t>(after[1]) * 65536 + after[2] * 256 + after[3],
            124 * 65536 + 5 * 256 + 6);
  EXPECT_EQ(after.substr(4), before.substr(4));

  // A date on disk later than today is left alone.
  std::string future = before;
  future[1] = 127;
  Write("D.DBF", future);
  ASSERT_EQ(OpenTable("d", 0), 0);
  ASSERT_EQ(ReadRecord(1), 0);
  ASSERT_EQ(WriteRecord(1), 0);
  ASSERT_EQ(CloseTable(), 0);
  EXPECT_EQ(Content("D.DBF")[1], 127);
}

TEST_F(TableLifecycleTest, CloseAllGoesOnAfterAFailedClose) {
  Make("A.DBF");
  Make("B.DBF");
  for (const char* name : {"a", "b"}) {
    ASSERT_GE(OpenTable(name, 0), 0);
    ASSERT_EQ(ReadRecord(1), 0);
    ASSERT_EQ(WriteRecord(1), 0);  // the update date is to be written back at close
  }
  SetFileFaults(FileFaults{1, 0, 0});  // the first date write-back is cut short
  engine.lastError = kSuccess;
  EXPECT_EQ(CloseAllTables(), -1);
  EXPECT_EQ(engine.lastError, kWriteFailed);
  EXPECT_EQ(engine.tableChainAnchor, -1);
  EXPECT_EQ(engine.currentTable, -1);
  // Both files are closed: they open again as tables 1 and 2 of a fresh chain.
  EXPECT_EQ(OpenTable("a", 0), 0);
  EXPECT_EQ(OpenTable("b", 0), 1);
}

// A close whose last flush fails has not made the table's writes safe: it says so with -160,
// and the table is closed all the same (no descriptor is kept for a retry that cannot help).
TEST_F(TableLifecycleTest, AFailedFinalFlushIsReported) {
  Make("A.DBF");
  ASSERT_GE(OpenTable("a", 0), 0);
  SetFileFaults(FileFaults{0, 0, 1});
  engine.lastError = kSuccess;
  EXPECT_EQ(CloseTable(), -1);
  EXPECT_EQ(engine.lastError, kWriteFailed);
  EXPECT_EQ(engine.tableChainAnchor, -1);
  EXPECT_EQ(OpenTable("a", 0), 0);
  SetFileFaults(FileFaults{0, 0, 1});
  EXPECT_EQ(CloseAllTables(), -1);
  EXPECT_EQ(engine.lastError, kWriteFailed);
}

TEST_F(TableLifecycleTest, FileNamesOnACaseSensitiveFileSystem) {
  ASSERT_EQ(::mkdir("Data", 0755), 0);
  // Created under the upper-cased file name in the folder as given.
  FieldDescriptor defs[] = {testing::Definition("a", 'C', 1)};
  ASSERT_EQ(CreateTable("Data/people", 1, defs, 0), 0);
  EXPECT_FALSE(Content("Data/PEOPLE.DBF").empty());
  EXPECT_STREQ(CurrentTable()->name, "DATA/PEOPLE.DBF");
  EXPECT_STREQ(TableFilePath(CurrentTable()), "Data/PEOPLE.DBF");
  ASSERT_EQ(CloseTable(), 0);
  EXPECT_EQ(OpenTable("Data/People.dbf", 0), 0);
  ASSERT_EQ(CloseTable(), 0);
  // A folder is not searched for its letter case.
  EXPECT_EQ(OpenTable("data/people", 0), -1);

  // A file written by another program opens by any spelling of its name.
  Make("Data/mixed.dbf");
  for (const char* name : {"Data/mixed", "Data/MIXED.DBF", "Data/Mixed.Dbf"}) {
    ASSERT_EQ(OpenTable(name, 1), 0) << name;
    EXPECT_STREQ(TableFilePath(CurrentTable()), "Data/mixed.dbf");
    ASSERT_EQ(CloseTable(), 0);
  }
  // Creating it again replaces that file rather than adding a second one.
  ASSERT_EQ(CreateTable("Data/MIXED", 1, defs, 0), 0);
  EXPECT_STREQ(TableFilePath(CurrentTable()), "Data/mixed.dbf");
  ASSERT_EQ(CloseTable(), 0);
  EXPECT_TRUE(Content("Data/MIXED.DBF").empty());

  // Two files that differ only in case: the exact name, then the upper-cased one.
  Make("Data/twin.dbf");
  Make("Data/Twin.DBF");
  char path[256];
  ASSERT_TRUE(DiskFilePath("Data/Twin", ".DBF", FileNameUse::kOpen, path));
  EXPECT_STREQ(path, "Data/Twin.DBF");
  ASSERT_TRUE(DiskFilePath("Data/TWIN.DBF", ".DBF", FileNameUse::kOpen, path));
  EXPECT_STREQ(path, "Data/TWIN.DBF");  // neither is that one: no single match, not found
  EXPECT_EQ(OpenTable("Data/TWIN.DBF", 0), -1);
  EXPECT_EQ(engine.lastError, kCannotOpen);

  // Memo files follow their table.
  ASSERT_TRUE(SiblingFilePath("Data/mixed.dbf", ".DBT", FileNameUse::kCreate, path));
  EXPECT_STREQ(path, "Data/MIXED.DBT");
  Write("Data/mixed.dbt", "x");
  ASSERT_TRUE(SiblingFilePath("Data/mixed.dbf", ".DBT", FileNameUse::kOpen, path));
  EXPECT_STREQ(path, "Data/mixed.dbt");
  EXPECT_FALSE(DiskFilePath(std::string(300, 'a').c_str(), ".DBF", FileNameUse::kOpen, path));
}

}  // namespace
}  // namespace tarnwick
