// The tools of the tarnwick program over table files (info, dump, check, import, index), run as
// real processes on real files: tables made by the engine through a script, and tables written
// byte by byte here.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table/table_fixture.h"
#include "test_support.h"
#include "tools/program_runner.h"

namespace tarnwick {
namespace {

using testing::FieldSpec;
using testing::Quote;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::RunResult;
using testing::TableBytes;
using testing::WriteFileBytes;

// PEOPLE.DBF: every type, a memo with a line break and a quote, a record marked deleted, a
// record with nothing but its name.
constexpr char kPeopleScript[] =
    "Tarnwick(1)\n"
    "Tarnwick(33, \"people\", 5, \"NAME,C,12,AGE,N,5,1,BORN,D,OK,L,NOTE,M\", 0)\n"
    "Tarnwick(30, \"\", 0, \"NAME,JONES, Jr.\" & RETURN & \"AGE,42\" & RETURN & "
    "\"BORN,19830502\" & RETURN & \"OK,T\")\n"
    "Tarnwick(25, \"NOTE\", \"line one\" & RETURN & \"said \" & QUOTE & \"hi\" & QUOTE)\n"
    "Tarnwick(30, \"\", 0, \"NAME,GONE\" & RETURN & \"AGE,-1\" & RETURN & \"OK,F\")\n"
    "Tarnwick(15, 2, 2)\n"
    "Tarnwick(30, \"\", 0, \"NAME,ADAMS\" & RETURN & \"AGE,7.5\")\n"
    "Tarnwick(2)\n";

// Each test here makes or writes table files, runs the program on them and compares its exit
// status, its output and often the raw bytes of the files. The runs share one directory, so a
// table, index or CSV file left by one run is the input of the next, and the order of the runs
// within a test matters. PEOPLE.DBF from MakePeople holds JONES, GONE (marked deleted) and ADAMS,
// in that order.
class TableToolsTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running. RunProgram needs this, because it builds a
  // string from ProgramPath(), which must not be null.
  void SetUp() override {
    if (testing::ProgramPath() == nullptr) GTEST_SKIP() << "TARNWICK_BIN is not set";
  }
  // The ASSERT leaves only this helper, so the calling test goes on after a failure and reports
  // its own mismatches as well.
  void MakePeople() {
    RunResult made = RunProgram("-", kPeopleScript);
    ASSERT_EQ(made.status, 0) << made.err;
  }
  testing::TempDir dir_;
};

TEST_F(TableToolsTest, InfoShowsTheHeaderTheFieldsAndTheMemoFile) {
  MakePeople();
  RunResult r = RunProgram("info people");
  EXPECT_EQ(r.status, 0) << r.err;
  const char* const expectedLines[] = {
      "version        0x83 (dBASE III table with memo)\n",
      "records        3\n",
      "header length  193\n",
      "record length  37\n",
      "fields         5\n",
      "    1  NAME        C         12         0       1\n",
      "    2  AGE         N          5         1      13\n",
      "    5  NOTE        M         10         0      27\n",
      "memo file      PEOPLE.DBT (531 bytes), next free block 2\n",
      "engine count   3\n",
      "memo in use    531 of 531 bytes (what a compaction leaves)\n",
  };
  for (const char* line : expectedLines)
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
  EXPECT_EQ(RunProgram("info missing").status, 1);
}

// Rewrites leave old memos behind; compact gives their blocks back, info shows both sizes, and
// the memos and the rest of the table read as before.
TEST_F(TableToolsTest, CompactGivesBackWhatRewritesLeftBehind) {
  MakePeople();
  std::string script = "Tarnwick(1)\nTarnwick(3, \"people\")\nTarnwick(10, 1)\n";
  for (int i = 0; i < 20; ++i)
    script +=
        "Tarnwick(25, \"NOTE\", \"note version " + std::to_string(i) + "\" & RETURN & \"x\")\n";
  ASSERT_EQ(RunProgram("-", script + "Tarnwick(2)\n").status, 0);
  const RunResult dumped = RunProgram("dump people --deleted --json");
  RunResult info = RunProgram("info people");
  EXPECT_NE(info.out.find("memo in use    530 of 10770 bytes"), std::string::npos) << info.out;
  RunResult compacted = RunProgram("compact people");
  EXPECT_EQ(compacted.status, 0) << compacted.err;
  EXPECT_EQ(compacted.out, "PEOPLE.DBF: memo file 10770 bytes, now 530 bytes\n");
  EXPECT_EQ(ReadFileBytes("PEOPLE.DBT").size(), 530u);  // block 0 and the last note
  EXPECT_EQ(RunProgram("dump people --deleted --json").out, dumped.out);
  EXPECT_EQ(RunProgram("check people").status, 0);
  // A table without memo fields: nothing to compact.
  ASSERT_EQ(RunProgram("-e " + Quote("Tarnwick(1)") + " -e " +
                       Quote("Tarnwick(33, \"plain\", 1, \"A,C,2\", 0)"))
                .status,
            0);
  RunResult plain = RunProgram("compact plain");
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("-610"), std::string::npos) << plain.err;
}

TEST_F(TableToolsTest, DumpFormats) {
  MakePeople();
  struct Case {
    std::string options;
    std::string expected;
  };
  // The formats differ in how they show blanks and line breaks. CSV keeps an unset date as eight
  // blanks and an unset flag as one, which lets an import restore the same bytes, while JSON turns
  // both into null. The memo's carriage return is escaped in the text and JSON forms but stays raw
  // inside CSV quotes. GONE appears only with --deleted, and names given to --fields match in
  // either case.
  const Case cases[] = {
      {"",
       "NAME        AGE  BORN      OK  NOTE\n"
       "JONES, Jr.   42  19830502  T   line one\\rsaid \"hi\"\n"
       "ADAMS       7.5\n"},
      {"--csv",
       "NAME,AGE,BORN,OK,NOTE\r\n"
       "\"JONES, Jr.\",42,19830502,T,\"line one\rsaid \"\"hi\"\"\"\r\n"
       "ADAMS,7.5,        , ,\r\n"},
      {"--csv --deleted --fields name,ok",
       "_DELETED,NAME,OK\r\n,\"JONES, Jr.\",T\r\n*,GONE,F\r\n,ADAMS, \r\n"},
      {"--json",
       "{\"NAME\": \"JONES, Jr.\", \"AGE\": 42, \"BORN\": \"1983-05-02\", \"OK\": true, "
       "\"NOTE\": \"line one\\rsaid \\\"hi\\\"\"}\n"
       "{\"NAME\": \"ADAMS\", \"AGE\": 7.5, \"BORN\": null, \"OK\": null, \"NOTE\": \"\"}\n"},
      {"--json --deleted --fields AGE",
       "{\"_deleted\": false, \"AGE\": 42}\n{\"_deleted\": true, \"AGE\": -1}\n"
       "{\"_deleted\": false, \"AGE\": 7.5}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    RunResult r = RunProgram("dump people " + c.options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
  }
  RunResult unknown = RunProgram("dump people --fields NAME,NOPE");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "tarnwick: --fields: the table has no field 'NOPE'\n");
}

TEST_F(TableToolsTest, IndexBuildsFromTheCommandLineAndDumpFollowsIt) {
  MakePeople();
  RunResult built = RunProgram("index people byname.ndx " + Quote("UPPER(NAME)"));
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(built.out, "byname.ndx: 3 records indexed on UPPER(NAME)\n");
  // The index decides the order: ADAMS, GONE, JONES, the reverse of the order in the file. The
  // deleted record is in the index too, and "byname" finds byname.ndx without its extension.
  RunResult r = RunProgram("dump people --csv --deleted --fields NAME --index byname");
  EXPECT_EQ(r.out, "_DELETED,NAME\r\n,ADAMS\r\n*,GONE\r\n,\"JONES, Jr.\"\r\n");
  RunResult bad = RunProgram("index people x.ndx " + Quote("NOSUCH"));
  EXPECT_EQ(bad.status, 1);
  // rfind with start 0 matches only at the beginning, so this pins the file name and the code -580
  // but leaves the wording after them open.
  EXPECT_EQ(bad.err.rfind("tarnwick: x.ndx: -580: ", 0), 0u) << bad.err;
}

// A failing subcommand names the cause the engine recorded: the file and the system's reason,
// the operand it could not read, the operator whose operands do not go together.
TEST_F(TableToolsTest, FailuresNameTheirCause) {
  MakePeople();
  struct Case {
    const char* command;
    const char* err;
  };
  const Case cases[] = {
      {"dump people --index nosuch",
       "tarnwick: nosuch: -120: cannot open index file \"nosuch.NDX\": No such file or "
       "directory\n"},
      {"index people x.ndx NOSUCH",
       "tarnwick: x.ndx: -580: unrecognised operand \"NOSUCH\" in \"NOSUCH\"\n"},
      {"index people ages.ndx AGE+NAME",
       "tarnwick: ages.ndx: -550: operator \"+\" cannot take a number and a text\n"},
      {"import people nosuch.csv",
       "tarnwick: nosuch.csv: cannot be read: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RunResult r = RunProgram(c.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

// The records' bytes after the header: what a round trip must keep.
std::string RecordBytes(const std::string& path) {
  std::string bytes = ReadFileBytes(path);
  // The header's length is stored low byte first at offsets 8 and 9. The shift binds tighter than
  // the |, so bytes 0xC1 and 0x00 give 193. The casts stop a byte from 128 up from turning
  // negative. The file must hold at least these ten bytes.
  size_t headerLength = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9])
                                                                   << 8;
  return bytes.substr(headerLength);
}

TEST_F(TableToolsTest, DumpThenImportReproducesTheRecordsByteForByte) {
  MakePeople();
  RunResult dumped = RunProgram("dump people --csv --deleted");
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  WriteFileBytes("people.csv", dumped.out);
  const std::string layout = Quote("NAME,C,12;AGE,N,5,1;BORN,D;OK,L;NOTE,M");
  RunResult imported = RunProgram("import copy people.csv --create " + layout);
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "copy: 3 records appended\n");
  // The script stored AGE as given ("42"); import stores numbers with the field's decimals,
  // as dBASE does. Apart from that the records are the same, and a second round trip
  // reproduces the first byte for byte.
  RunResult copied = RunProgram("dump copy --csv --deleted");
  EXPECT_EQ(copied.out,
            "_DELETED,NAME,AGE,BORN,OK,NOTE\r\n,\"JONES, Jr.\",42.0,19830502,T,\"line one\rsaid "
            "\"\"hi\"\"\"\r\n*,GONE,-1.0,        ,F,\r\n,ADAMS,7.5,        , ,\r\n");
  WriteFileBytes("copy.csv", copied.out);
  EXPECT_EQ(RunProgram("import again copy.csv --create " + layout).status, 0);
  EXPECT_EQ(RecordBytes("AGAIN.DBF"), RecordBytes("COPY.DBF"));
  EXPECT_EQ(RunProgram("dump again --csv --deleted").out, copied.out);
  // An existing table is never replaced by --create.
  EXPECT_EQ(RunProgram("import copy people.csv --create " + Quote("NAME,C,12")).status, 1);
}

TEST_F(TableToolsTest, ImportReportsEachBadLineAndWritesNothingOfIt) {
  MakePeople();
  WriteFileBytes("in.csv",
                 "name,age,born,ok\n"
                 "THIRTEEN BYTE,1,,\n"
                 "FINE,2,20240229,y\n"
                 "BADAGE,1x,,\n"
                 "WIDE,123456,,\n"
                 "BADDATE,3,20230229,\n"
                 "BADFLAG,4,,maybe\n"
                 "SHORT,5\n"
                 "\"MULTI\n"
                 "LINE\",6,,\n"
                 "LAST,7,,N\n"
                 "ROUNDS UP,999.96,,\n");
  RunResult r = RunProgram("import people in.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "people: 3 records appended, 7 lines left out\n");
  EXPECT_EQ(r.err,
            "tarnwick: in.csv:2: the value for NAME is 13 bytes long; the field holds 12; line "
            "left out\n"
            "tarnwick: in.csv:4: the value for AGE is not a number; line left out\n"
            "tarnwick: in.csv:5: the value for AGE needs 8 characters; the field holds 5; line "
            "left out\n"
            "tarnwick: in.csv:6: the value for BORN is not a date (YYYYMMDD or YYYY-MM-DD); line "
            "left out\n"
            "tarnwick: in.csv:7: the value for OK is not T, F, Y or N; line left out\n"
            "tarnwick: in.csv:8: 2 values for 4 columns; line left out\n"
            // Only the engine sees that 999.96 rounds to 1000.0, which N(5,1) cannot hold.
            "tarnwick: in.csv:12: the value for AGE does not fit the field; line left out\n");
  // Numbers take the field's decimals; a logical left empty stays blank.
  EXPECT_EQ(RunProgram("dump people --fields NAME,AGE,OK --csv").out,
            "NAME,AGE,OK\r\n\"JONES, Jr.\",42,T\r\nADAMS,7.5, \r\nFINE,2.0,T\r\n"
            "\"MULTI\nLINE\",6.0, \r\nLAST,7.0,F\r\n");
  struct Case {
    std::string csv;
    std::string expectedErr;
  };
  const Case refused[] = {
      {"NAME,COLOUR\nX,red\n", "tarnwick: in.csv:1: the table has no field 'COLOUR'\n"},
      {"NAME,AGE\n\"open,1\n", "tarnwick: in.csv:2: a quoted field is never closed\n"},
      {"NAME,AGE\nA\"B,1\n", "tarnwick: in.csv:2: a quote inside a field that is not quoted\n"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.csv);
    WriteFileBytes("in.csv", c.csv);
    RunResult bad = RunProgram("import people in.csv");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, c.expectedErr);
  }
  // A byte-order mark before the header line (as spreadsheets write it) is no part of a name.
  WriteFileBytes("in.csv", "\xEF\xBB\xBFNAME\nMARKED\n");
  EXPECT_EQ(RunProgram("import people in.csv").status, 0);
  EXPECT_NE(RunProgram("info people").out.find("records        7\n"), std::string::npos);
}

// A file that cannot grow (the process's file size limit plays a full disk): the batch that
// fails is reported line by line, none of it is in the table, the import stops, and the summary
// counts what the table holds.
TEST_F(TableToolsTest, ImportOnAFullDiskReportsWhatTheTableHolds) {
  // A first batch of 50,000 short lines goes in; the second, 8 MB of memo texts, cannot.
  std::string csv = "NAME,NOTES\n";
  for (int i = 1; i <= 54000; ++i)
    csv += "N" + std::to_string(i) + "," + (i > 50000 ? std::string(2100, 'm') : "") + "\n";
  WriteFileBytes("in.csv", csv);
  WriteFileBytes("none.csv", "NAME,NOTES\n");
  ASSERT_EQ(RunProgram("import big none.csv --create " + Quote("NAME,C,10;NOTES,M")).status, 0);
  // 4096 blocks of 512 bytes: room for the records, not for the memos.
  const std::string command = "ulimit -f 4096; trap '' XFSZ; exec " +
                              Quote(testing::ProgramPath()) +
                              " import big in.csv >stdout.txt 2>stderr.txt";
  const int raw = std::system(("sh -c " + Quote(command)).c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  EXPECT_EQ(ReadFileBytes("stdout.txt"), "big: 50000 records appended, 4000 lines left out\n");
  const std::string err = ReadFileBytes("stderr.txt");
  EXPECT_NE(err.find("tarnwick: in.csv:50002: not appended: the engine failed: "),
            std::string::npos)
      << err.substr(0, 300);
  EXPECT_NE(err.find(": not appended: the import stopped at the failed batch"), std::string::npos)
      << err.substr(0, 300);
  EXPECT_NE(RunProgram("info big").out.find("records        50000\n"), std::string::npos);
  const std::string names = RunProgram("dump big --fields NAME --csv").out;
  EXPECT_EQ(names.rfind("N50000\r\n"), names.size() - 8);
  EXPECT_EQ(RunProgram("check big").status, 0);
  // With room again the lines left out go in.
  WriteFileBytes("rest.csv", "NAME,NOTES\nN50001," + std::string(2100, 'm') + "\n");
  EXPECT_EQ(RunProgram("import big rest.csv").out, "big: 1 record appended\n");
}

TEST_F(TableToolsTest, EncodingsGoThroughIconv) {
  // Byte 0xE9 is é in cp1252 and latin1, Θ in cp437.
  WriteFileBytes("CAFE.DBF", TableBytes({{"NAME", 'C', 6}}, {std::string(" caf\xE9  ")}));
  EXPECT_EQ(RunProgram("dump cafe --csv --encoding cp1252").out, "NAME\r\ncaf\xC3\xA9\r\n");
  EXPECT_EQ(RunProgram("dump cafe --csv --encoding cp437").out, "NAME\r\ncaf\xCE\x98\r\n");
  // Without --encoding JSON reads a byte that is no UTF-8 as Latin-1.
  EXPECT_EQ(RunProgram("dump cafe --json").out, "{\"NAME\": \"caf\xC3\xA9\"}\n");
  WriteFileBytes("in.csv", "NAME\nna\xC3\xAFve\n\xE2\x82\xAC\n");
  RunResult r = RunProgram("import cafe in.csv --encoding latin1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tarnwick: in.csv:3: NAME: a character that latin1 lacks; line left out\n");
  EXPECT_EQ(RecordBytes("CAFE.DBF"), std::string(" caf\xE9   na\xEFve ") + "\x1A");
  EXPECT_EQ(RunProgram("dump cafe --encoding nosuchcode").status, 1);
}

TEST_F(TableToolsTest, CheckFindsFaultsAndRepairsWhatItCan) {
  MakePeople();
  ASSERT_EQ(RunProgram("index people ages.ndx AGE").status, 0);
  RunResult clean = RunProgram("check people ages");
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  EXPECT_EQ(clean.out, "PEOPLE.DBF: no faults found\n");

  // A record appended while the index was not open, and a memo pointer past the memo file.
  ASSERT_EQ(RunProgram("-e " + Quote("Tarnwick(1)") + " -e " + Quote("Tarnwick(3, \"people\")") +
                       " -e " + Quote("Tarnwick(30, \"\", 0, \"NAME,NEW\")"))
                .status,
            0);
  std::string bytes = ReadFileBytes("PEOPLE.DBF");
  size_t record3 = 193 + 2 * 37;
  bytes.replace(record3 + 27, 10, "        99");
  WriteFileBytes("PEOPLE.DBF", bytes);
  RunResult found = RunProgram("check people ages");
  EXPECT_EQ(found.status, 1);
  EXPECT_EQ(found.out,
            "PEOPLE.DBF: record 3, field NOTE: memo block 99 lies past the memo file's next "
            "free block 2\n"
            "PEOPLE.DBF: ages: -8: index verification found a fault\n");
  RunResult repaired = RunProgram("check people ages --repair");
  EXPECT_EQ(repaired.status, 1);  // the memo pointer cannot be mended
  EXPECT_NE(repaired.out.find("PEOPLE.DBF: repaired: ages: rebuilt from the table\n"),
            std::string::npos)
      << repaired.out;
  bytes = ReadFileBytes("PEOPLE.DBF");
  bytes.replace(record3 + 27, 10, "          ");
  WriteFileBytes("PEOPLE.DBF", bytes);
  EXPECT_EQ(RunProgram("check people ages").status, 0);

  // A table with bytes past its counted records; a broken descriptor.
  WriteFileBytes("LONG.DBF", TableBytes({{"A", 'C', 2}}, {" x1", " x2", " x3"}, 1));
  RunResult size = RunProgram("check long");
  EXPECT_EQ(size.status, 1);
  EXPECT_EQ(size.out,
            "LONG.DBF: the header counts 1 record; the file's 75 bytes hold 3 whole records: the "
            "count is damaged (--repair raises it to 3)\n");
  RunResult fixed = RunProgram("check long --repair");
  EXPECT_EQ(fixed.status, 0) << fixed.out;
  // Two records past the count are no dead append: the count, not the records, is wrong.
  EXPECT_NE(fixed.out.find("repaired: the count is now 3"), std::string::npos) << fixed.out;
  // A counted last record that is not the one its append wrote (the power failed before the
  // append's flush): check says so, and the repair drops it.
  WriteFileBytes(
      "TORN.DBF",
      testing::WithAppendMark(TableBytes({{"A", 'C', 2}}, {" x1", std::string(" x\0", 3)}), " x2"));
  RunResult torn = RunProgram("check torn");
  EXPECT_EQ(torn.status, 1);
  EXPECT_EQ(torn.out,
            "TORN.DBF: record 2 is not the record its append wrote: the append never completed "
            "(--repair drops it)\n");
  RunResult dropped = RunProgram("check torn --repair");
  EXPECT_EQ(dropped.status, 0) << dropped.out;
  EXPECT_NE(dropped.out.find("repaired: the count is now 1"), std::string::npos) << dropped.out;
  EXPECT_EQ(ReadFileBytes("TORN.DBF"), TableBytes({{"A", 'C', 2}}, {" x1"}));
  WriteFileBytes("ODD.DBF", TableBytes({{"A", 'X', 2}}, {" x1"}));
  RunResult odd = RunProgram("check odd");
  EXPECT_EQ(odd.status, 1);
  EXPECT_NE(odd.out.find("ODD.DBF: field 1 (A): unknown type byte 88\n"), std::string::npos)
      << odd.out;
}

}  // namespace
}  // namespace tarnwick
