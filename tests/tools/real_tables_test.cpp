// The tools on tables other programs wrote, and on damaged ones: every variant read (FoxPro,
// Visual FoxPro, dBASE IV), numbers in their real forms, code pages, salvage of what can be
// read, check finding real damage without false alarms and writing nothing without --repair.
// Each table is written byte by byte here and the program runs as a real process.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table/table_fixture.h"
#include "test_support.h"
#include "tools/program_runner.h"

namespace tarnwick {
namespace {

using testing::FieldSpec;
using testing::PutLe;
using testing::Quote;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::RunResult;
using testing::TableBytes;
using testing::WriteFileBytes;

class RealTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::ProgramPath() == nullptr) GTEST_SKIP() << "TARNWICK_BIN is not set";
  }
  testing::TempDir dir_;
};

// Runs the program with `arguments` and expects its exit status and what it wrote: standard
// error exactly `err`, or (ExpectRunWarns) holding it among other lines.
void ExpectRunOf(const std::string& arguments, int status, const std::string& out,
                 const std::string& err, bool errWhole) {
  SCOPED_TRACE(arguments);
  RunResult r = RunProgram(arguments);
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.out, out);
  if (errWhole) {
    EXPECT_EQ(r.err, err);
  } else {
    EXPECT_NE(r.err.find(err), std::string::npos) << r.err;
  }
}
void ExpectRun(const std::string& arguments, int status, const std::string& out,
               const std::string& err) {
  ExpectRunOf(arguments, status, out, err, true);
}
void ExpectRunWarns(const std::string& arguments, int status, const std::string& out,
                    const std::string& errPart) {
  ExpectRunOf(arguments, status, out, errPart, false);
}

size_t HeaderLength(const std::string& table) {
  return static_cast<unsigned char>(table[8]) | static_cast<unsigned char>(table[9]) << 8;
}

// A table of another variant: its version byte and code page byte, and `backlink` zero bytes
// after the descriptors (Visual FoxPro keeps 263 there).
std::string Variant(std::string table, int version, int codePage = 0, size_t backlink = 0) {
  table[0] = static_cast<char>(version);
  table[29] = static_cast<char>(codePage);
  size_t headerLength = HeaderLength(table);
  table.insert(headerLength, std::string(backlink, '\0'));
  PutLe(table, 8, static_cast<uint32_t>(headerLength + backlink), 2);
  return table;
}

// The descriptor of field i (from 0) of a table.
size_t Descriptor(size_t i) {
  return 32 * (i + 1);
}

std::string Le(uint64_t value, int width) {
  std::string bytes(static_cast<size_t>(width), '\0');
  for (int i = 0; i < width; ++i)
    bytes[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
  return bytes;
}

std::string Be32(uint32_t value) {
  std::string bytes = Le(value, 4);
  return std::string(bytes.rbegin(), bytes.rend());
}

// A dBASE III memo file whose blocks 1, 2 ... hold `memos` (each one block, ended by 0x1A).
std::string Dbt3(const std::vector<std::string>& memos) {
  std::string bytes = Le(memos.size() + 1, 4) + std::string(508, '\0');
  for (const std::string& memo : memos) {
    std::string block = memo + "\x1A";
    block.resize(512, '\0');
    bytes += block;
  }
  return bytes;
}

TEST_F(RealTablesTest, CheckRaisesNoFalseAlarmOnWellFormedForeignTables) {
  // Widths GIS libraries write, an F field, a name repeated by ten-character truncation.
  WriteFileBytes("GIS.DBF", TableBytes({{"AREA", 'N', 24, 15},
                                        {"RATIO", 'F', 19, 11},
                                        {"POPULATION", 'N', 10},
                                        {"POPULATION", 'N', 10}},
                                       {" " + std::string("       0.114000000000000") +
                                        "      0.12345678901" + "      1234" + "      5678"}));
  RunResult r = RunProgram("check gis");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "GIS.DBF: warning: field 4 (POPULATION): a second field of that name (dump names it "
            "with _2, _3 ...)\n"
            "GIS.DBF: no faults found\n");
  // The repeated name becomes a member of its own in JSON.
  EXPECT_EQ(RunProgram("dump gis --json").out,
            "{\"AREA\": 0.114000000000000, \"RATIO\": 0.12345678901, \"POPULATION\": 1234, "
            "\"POPULATION_2\": 5678}\n");
}

TEST_F(RealTablesTest, NumbersInEveryRealFormReadAsNumbers) {
  struct Case {
    std::string stored;  // 12 bytes
    std::string json;
  };
  const Case cases[] = {
      {"1.111049E-01", "1.111049E-01"}, {" 2.5        ", "2.5"},    {"************", "null"},
      {"         -.5", "-0.5"},         {"          5.", "5"},      {"        +007", "7"},
      {"            ", "null"},         {"   1.5e+3   ", "1.5E+3"},
  };
  std::vector<std::string> records;
  std::string csv = "N\r\n";
  std::string json;
  for (const Case& c : cases) {
    records.push_back(" " + c.stored);
    json += "{\"N\": " + c.json + "}\n";
    csv += (c.json == "null" ? "" : c.json) + "\r\n";
  }
  WriteFileBytes("NUMS.DBF", TableBytes({{"N", 'F', 12, 3}}, records));
  RunResult r = RunProgram("dump nums --json");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, json);
  // CSV shows the same text as JSON: no blanks kept around a number.
  EXPECT_EQ(RunProgram("dump nums --csv").out, csv);
  EXPECT_EQ(RunProgram("check nums").status, 0);
}

TEST_F(RealTablesTest, TheCodePageByteChoosesTheEncoding) {
  struct Case {
    int mark;
    std::string stored;  // 4 bytes
    std::string utf8;
    std::string infoLine;
  };
  const Case cases[] = {
      {0x03, "caf\xE9", "caf\xC3\xA9", "code page      0x03 (CP1252)\n"},
      {0x02, "caf\x82", "caf\xC3\xA9", "code page      0x02 (CP850)\n"},
      {0x65, "\xE1\xE2\xE3\xE4", "\xD1\x81\xD1\x82\xD1\x83\xD1\x84",
       "code page      0x65 (CP866)\n"},
      {0x00, "caf\xE9", "caf\xC3\xA9", "code page      0x00 (none: read as UTF-8, else Latin-1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark);
    WriteFileBytes("CAFE.DBF",
                   Variant(TableBytes({{"NAME", 'C', 4}}, {" " + c.stored}), 0x03, c.mark));
    RunResult csv = RunProgram("dump cafe --csv");
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out, "NAME\r\n" + c.utf8 + "\r\n");
    EXPECT_NE(RunProgram("info cafe").out.find(c.infoLine), std::string::npos);
  }
  // --encoding overrides the mark: 0xE9 is Θ in cp437.
  WriteFileBytes("CAFE.DBF", Variant(TableBytes({{"NAME", 'C', 4}}, {" caf\xE9"}), 0x03, 0x03));
  EXPECT_EQ(RunProgram("dump cafe --csv --encoding cp437").out, "NAME\r\ncaf\xCE\x98\r\n");

  // A table marked UTF-8 with a byte that is none: an error naming record and field, or with
  // --lossy the replacement character.
  WriteFileBytes("MARKED.DBF",
                 Variant(TableBytes({{"NAME", 'C', 4}}, {" ok  ", " caf\xE9"}), 0x03, 0xF0));
  ExpectRun("dump marked --csv", 1, "NAME\r\nok\r\n",
            "tarnwick: MARKED.DBF: record 2, field NAME: a byte that is no character of utf-8 "
            "(--lossy replaces it) (--skip-bad goes on)\n");
  RunResult lossy = RunProgram("dump marked --csv --lossy");
  EXPECT_EQ(lossy.status, 0) << lossy.err;
  EXPECT_EQ(lossy.out, "NAME\r\nok\r\ncaf\xEF\xBF\xBD\r\n");

  // import writes the table's own code page.
  WriteFileBytes("DOS.DBF", Variant(TableBytes({{"NAME", 'C', 4}}, {}), 0x03, 0x02));
  WriteFileBytes("in.csv", "NAME\ncaf\xC3\xA9\n");
  EXPECT_EQ(RunProgram("import dos in.csv").status, 0);
  std::string dos = ReadFileBytes("DOS.DBF");
  EXPECT_EQ(dos.substr(HeaderLength(dos), 5), " caf\x82");
}

// NOTES.DBF: NAME C 5, NOTE M; its memo file holds "hello" in block 1; record 2 points past it.
void WriteNotes() {
  WriteFileBytes("NOTES.DBF",
                 Variant(TableBytes({{"NAME", 'C', 5}, {"NOTE", 'M', 10}},
                                    {" ONE           1", " TWO          99", " THREE         1"}),
                         0x83));
  WriteFileBytes("NOTES.DBT", Dbt3({"hello"}));
}

TEST_F(RealTablesTest, DumpSalvagesWhatCanBeRead) {
  WriteNotes();
  ExpectRun("dump notes --csv", 1, "NAME,NOTE\r\nONE,hello\r\n",
            "tarnwick: NOTES.DBF: record 2, field NOTE: memo block 99 lies past the memo file's "
            "next free block 2 (--skip-bad goes on)\n");
  ExpectRun("dump notes --csv --skip-bad", 2, "NAME,NOTE\r\nONE,hello\r\nTWO,\r\nTHREE,hello\r\n",
            "tarnwick: warning: NOTES.DBF: record 2, field NOTE: memo block 99 lies past the "
            "memo file's next free block 2; left blank\n");
  RunResult without = RunProgram("dump notes --csv --fields name");
  EXPECT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(without.out, "NAME\r\nONE\r\nTWO\r\nTHREE\r\n");

  // A memo file cut short inside a memo.
  WriteFileBytes("NOTES.DBT", Dbt3({"hello"}).substr(0, 515));
  ExpectRunWarns("dump notes --json --skip-bad --fields note", 2,
                 "{\"NOTE\": null}\n{\"NOTE\": null}\n{\"NOTE\": null}\n",
                 "record 1, field NOTE: the memo in block 1 has no end mark: the "
                 "memo file ends within it; left blank\n");

  // A missing memo file has its own message; the other fields still dump.
  std::remove("NOTES.DBT");
  RunResult missing = RunProgram("dump notes");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "tarnwick: NOTES.DBF: its memo file (.DBT) is missing\n");
  EXPECT_EQ(RunProgram("dump notes --fields NAME").status, 0);

  // A table cut short dumps the records it holds and says so.
  WriteFileBytes("CUT.DBF", TableBytes({{"A", 'C', 2}}, {" x1", " x2"}, 5));
  ExpectRun("dump cut --csv", 2, "A\r\nx1\r\nx2\r\n",
            "tarnwick: warning: CUT.DBF: the header counts 5 records; the file holds only 2: it "
            "is cut short\n");
}

TEST_F(RealTablesTest, CheckFindsDamageInRecordsAndNamesRecordAndField) {
  WriteFileBytes("BAD.DBF", TableBytes({{"BORN", 'D', 8}, {"AMT", 'N', 10, 2}, {"OK", 'L', 1}},
                                       {" 20240229      1.50T", " 20231340      1.50T",
                                        " ABCDEFGH      1.50F", " 2024010112a4xyz.00F",
                                        " 20240101      1.50X", "X20240101      1.50T"}));
  RunResult r = RunProgram("check bad");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "BAD.DBF: record 2, field BORN: '20231340' is not a date CCYYMMDD\n"
            "BAD.DBF: record 3, field BORN: 'ABCDEFGH' is not a date CCYYMMDD\n"
            "BAD.DBF: record 4, field AMT: '12a4xyz.00' is not a number\n"
            "BAD.DBF: record 5, field OK: 'X' is not a logical value (T, F, Y, N, ?)\n"
            "BAD.DBF: record 6: the deletion flag 'X' is neither a blank nor '*'\n");
  // dump does not take the record with the unknown flag for a live one.
  ExpectRunWarns("dump bad --csv --skip-bad --fields OK", 2, "OK\r\nT\r\nT\r\nF\r\nF\r\n\r\n",
                 "record 6: the deletion flag 'X' is neither a blank nor '*'; record "
                 "left out\n");
}

TEST_F(RealTablesTest, CheckRepairsMemoPointersOnlyWhenAskedAndSaysWhat) {
  // The memo file says 10 blocks are given out but holds 2: block 5 is past its end.
  WriteFileBytes("NOTES.DBF", Variant(TableBytes({{"NAME", 'C', 5}, {"NOTE", 'M', 10}},
                                                 {" ONE           1", " TWO           5"}),
                                      0x83));
  std::string memo = Dbt3({"hello"});
  PutLe(memo, 0, 10, 4);
  WriteFileBytes("NOTES.DBT", memo);
  const std::string fault =
      "NOTES.DBF: record 2, field NOTE: memo block 5 lies past the end of the memo file (1024 "
      "bytes): the memo file is cut short\n";
  std::string before = ReadFileBytes("NOTES.DBF");
  const std::string cut =
      "NOTES.DBF: warning: the memo file's 1024 bytes end before block 9, the last its header "
      "says it has given out: it is cut short\n";
  RunResult found = RunProgram("check notes");
  EXPECT_EQ(found.status, 1);
  EXPECT_EQ(found.out, cut + fault);
  EXPECT_EQ(ReadFileBytes("NOTES.DBF"), before);
  RunResult repaired = RunProgram("check notes --repair=memos");
  EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
  EXPECT_EQ(repaired.out, cut + fault +
                              "NOTES.DBF: repaired: record 2, field NOTE: the memo pointer "
                              "is blanked\n");
  EXPECT_EQ(RunProgram("check notes").out, cut + "NOTES.DBF: no faults found\n");
  ExpectRun("dump notes --csv", 0, "NAME,NOTE\r\nONE,hello\r\nTWO,\r\n",
            "tarnwick: warning: NOTES.DBT: the memo file's 1024 bytes end before block 9, the "
            "last its header says it has given out: it is cut short\n");
  EXPECT_EQ(RunProgram("check notes --repair=everything").status, 1);
}

TEST_F(RealTablesTest, CheckWithoutRepairWritesNothing) {
  ASSERT_EQ(RunProgram("-e " + Quote("Tarnwick(1)") + " -e " +
                       Quote("Tarnwick(33, \"people\", 1, \"NAME,C,8\", 0)") + " -e " +
                       Quote("Tarnwick(30, \"\", 0, \"NAME,B\")") + " -e " +
                       Quote("Tarnwick(30, \"\", 0, \"NAME,A\")") + " -e " +
                       Quote("Tarnwick(31, \"names\", \"NAME\", 0, 0)"))
                .status,
            0);
  // An index left half built: the mark at 280 stays when a build is cut off.
  std::string index = ReadFileBytes("NAMES.NDX");
  index.replace(280, 8, "TWCHANGE");
  WriteFileBytes("NAMES.NDX", index);
  std::string table = ReadFileBytes("PEOPLE.DBF");
  RunResult r = RunProgram("check people names");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "PEOPLE.DBF: names: marked as left half changed (a build or a write that never "
            "finished); --repair rebuilds it\n");
  EXPECT_EQ(ReadFileBytes("NAMES.NDX"), index);
  EXPECT_EQ(ReadFileBytes("PEOPLE.DBF"), table);
  RunResult repaired = RunProgram("check people names --repair");
  EXPECT_EQ(repaired.status, 0) << repaired.out;
  EXPECT_NE(repaired.out.find("PEOPLE.DBF: repaired: names: rebuilt from the table\n"),
            std::string::npos)
      << repaired.out;
  EXPECT_EQ(RunProgram("check people names").out, "PEOPLE.DBF: no faults found\n");

  // A partial last record is named as such, and left alone.
  WriteFileBytes("PEOPLE.DBF", table.substr(0, table.size() - 1) + "PARTIAL");
  table = ReadFileBytes("PEOPLE.DBF");
  RunResult partial = RunProgram("check people names");
  EXPECT_EQ(partial.status, 1);
  EXPECT_EQ(partial.out,
            "PEOPLE.DBF: the file ends with 7 bytes of a partial record after its 2 whole "
            "records (--repair cuts them off)\n");
  EXPECT_EQ(ReadFileBytes("PEOPLE.DBF"), table);
}

// A Visual FoxPro table: C, I, Y, T, B, a nullable D, a memo with a binary pointer, and the
// _NullFlags field whose bit 0 belongs to the D field.
std::string VisualFoxProTable() {
  std::string table = TableBytes(
      {{"NAME", 'C', 6},
       {"QTY", 'I', 4},
       {"PRICE", 'Y', 8},
       {"STAMP", 'T', 8},
       {"RATIO", 'B', 8},
       {"BORN", 'D', 8},
       {"NOTE", 'M', 4},
       {"_NullFlags", '0', 1}},
      {" widget" + Le(7, 4) + Le(125000, 8) + Le(2460370, 4) + Le(49507000, 4) +
           Le(0x3FD0000000000000, 8) + "20200102" + Le(8, 4) + std::string(1, '\0'),
       " gadget" + Le(static_cast<uint32_t>(-3), 4) + Le(static_cast<uint64_t>(-1), 8) + Le(0, 8) +
           Le(0xBFF0000000000000, 8) + "        " + Le(0, 4) + std::string(1, '\x01')});
  table[Descriptor(5) + 18] = 0x02;  // BORN may be null
  table[Descriptor(7) + 18] = 0x05;  // _NullFlags: a system field
  return Variant(table, 0x30, 0x03, 263);
}

// A FoxPro memo file with blocks of 64 bytes: memo texts start at block 8 (byte 512).
std::string Fpt(const std::string& text) {
  std::string bytes = Be32(9) + std::string(2, '\0') + std::string("\x00\x40", 2);
  bytes.resize(512, '\0');
  std::string memo = Be32(1) + Be32(static_cast<uint32_t>(text.size())) + text;
  memo.resize(64, '\0');
  return bytes + memo;
}

TEST_F(RealTablesTest, VariantsReadFieldByField) {
  WriteFileBytes("VFP.DBF", VisualFoxProTable());
  WriteFileBytes("VFP.FPT", Fpt("a memo\r\nline 2"));
  RunResult json = RunProgram("dump vfp --json");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"NAME\": \"widget\", \"QTY\": 7, \"PRICE\": 12.5, \"STAMP\": "
            "\"2024-02-29T13:45:07\", \"RATIO\": 0.25, \"BORN\": \"2020-01-02\", \"NOTE\": \"a "
            "memo\\r\\nline 2\"}\n"
            "{\"NAME\": \"gadget\", \"QTY\": -3, \"PRICE\": -0.0001, \"STAMP\": null, \"RATIO\": "
            "-1, \"BORN\": null, \"NOTE\": \"\"}\n");
  RunResult info = RunProgram("info vfp");
  EXPECT_NE(info.out.find("version        0x30 (Visual FoxPro table)\n"), std::string::npos);
  EXPECT_NE(info.out.find("memo file      VFP.FPT (576 bytes), next free block 9, blocks of 64 "
                          "bytes\n"),
            std::string::npos)
      << info.out;
  EXPECT_EQ(RunProgram("check vfp").out, "VFP.DBF: no faults found\n");

  // FoxPro 2 with an .FPT memo and a text pointer; dBASE IV with its counted memos.
  WriteFileBytes("FOX.DBF", Variant(TableBytes({{"NOTE", 'M', 10}}, {"          8"}), 0xF5));
  WriteFileBytes("FOX.FPT", Fpt("fox memo"));
  std::string dbt4 = Le(2, 4) + std::string(16, '\0') + Le(512, 2);
  dbt4.resize(512, '\0');
  dbt4 += std::string("\xFF\xFF\x08\x00", 4) + Le(8 + 9, 4) + "four\x1Amemo";
  WriteFileBytes("FOUR.DBF", Variant(TableBytes({{"NOTE", 'M', 10}}, {"          1"}), 0x8B));
  WriteFileBytes("FOUR.DBT", dbt4);
  // A character field of 300 (the high byte of its length in the decimals byte); no fields.
  std::string wide = TableBytes({{"TEXT", 'C', 300}}, {" " + std::string(299, 'w') + "!"});
  wide[Descriptor(0) + 17] = 1;
  WriteFileBytes("WIDE.DBF", wide);
  WriteFileBytes("NONE.DBF", TableBytes({}, {" ", " "}));
  struct Case {
    std::string table;
    std::string json;
  };
  const Case cases[] = {
      {"fox", "{\"NOTE\": \"fox memo\"}\n"},
      {"four", "{\"NOTE\": \"four\\u001amemo\"}\n"},
      {"wide", "{\"TEXT\": \"" + std::string(299, 'w') + "!\"}\n"},
      {"none", "{}\n{}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    RunResult r = RunProgram("dump " + c.table + " --json");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.json);
    RunResult checked = RunProgram("check " + c.table);
    EXPECT_EQ(checked.status, 0) << checked.out;
  }
  // The engine's own open still refuses what it cannot write; import says why.
  RunResult engine =
      RunProgram("-e " + Quote("Tarnwick(1)") + " -e " + Quote("put Tarnwick(51, \"vfp\")"));
  EXPECT_EQ(engine.out, "-- \"-200\"\n");
  WriteFileBytes("in.csv", "NAME\nX\n");
  RunResult import = RunProgram("import vfp in.csv");
  EXPECT_EQ(import.status, 1);
  EXPECT_EQ(import.err,
            "tarnwick: VFP.DBF: a Visual FoxPro table; import writes only dBASE III tables "
            "(version 0x03 or 0x83)\n");
}

TEST_F(RealTablesTest, InfoShowsIndexFilesAndRefusesOtherFiles) {
  ASSERT_EQ(RunProgram("-e " + Quote("Tarnwick(1)") + " -e " +
                       Quote("Tarnwick(33, \"people\", 1, \"NAME,C,8\", 0)") + " -e " +
                       Quote("Tarnwick(30, \"\", 0, \"NAME,B\")") + " -e " +
                       Quote("Tarnwick(30, \"\", 0, \"NAME,A\")") + " -e " +
                       Quote("Tarnwick(31, \"names\", \"UPPER(NAME)\", 1, 0)"))
                .status,
            0);
  RunResult index = RunProgram("info names.ndx");
  EXPECT_EQ(index.status, 0) << index.err;
  EXPECT_EQ(index.out,
            "file           NAMES.NDX (1024 bytes)\n"
            "kind           index file (.NDX)\n"
            "key            UPPER(NAME)\n"
            "key type       character, 8 bytes\n"
            "unique         yes\n"
            "keys           2\n"
            "pages          2, root page 1, 31 keys a page\n");
  WriteFileBytes("hello.tws", "put \"a script is no table, however long it is\"\n");
  ExpectRun("info hello.tws", 1, "",
            "tarnwick: hello.tws: not a table file: its first byte, 0x70, is the version of no "
            "dBASE table\n");
}

TEST_F(RealTablesTest, AFileSizeLimitIsAnAnswerNotAKill) {
  WriteFileBytes("big.tws",
                 "Tarnwick(1)\n"
                 "put Tarnwick(33, \"big\", 1, \"TEXT,C,250\", 0)\n"
                 "set answer = \"0\"\n"
                 "repeat with i = 1 to 100\n"
                 "  set answer = Tarnwick(30, \"\", 0, \"TEXT,x\")\n"
                 "  if answer <> \"0\" then exit repeat\n"
                 "end repeat\n"
                 "put answer\n");
  // ulimit -f counts 512-byte blocks in sh: 8 KB.
  WriteFileBytes("run.sh", "ulimit -f 16\n" + Quote(testing::ProgramPath()) + " big.tws\n");
  int raw = std::system("sh run.sh >stdout.txt 2>stderr.txt");
  ASSERT_TRUE(WIFEXITED(raw)) << "killed by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 0) << ReadFileBytes("stderr.txt");
  EXPECT_EQ(ReadFileBytes("stdout.txt"), "-- \"1\"\n-- \"-160\"\n");
}

}  // namespace
}  // namespace tarnwick
