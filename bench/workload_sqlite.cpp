// The workloads against SQLite, set up as a user who picked it instead would: WAL journal,
// synchronous=FULL, one autocommit statement per append or update, each statement prepared once
// per workload and reused, an index on NAME. NAME and CITY are stored as their plain texts
// (without the blank padding a fixed-width record needs), AGE as an integer, BORN as its
// CCYYMMDD text and AMOUNT as a real. Each timed region runs from opening the database to
// closing it (the close checkpoints the journal, as the last connection's close does).
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "workload_runner.h"

namespace tarnwick {

namespace {

// A connection with its statements; closing finalizes whatever is still prepared.
class Database {
 public:
  Database(const std::string& path, WorkloadResult& result) : result_(result) {
    // SQLite normally hands back a handle even when the open fails. It stays in db_, so Failed can
    // read its message and Close can release it.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      Failed("open");
      return;
    }
    Execute("PRAGMA journal_mode=WAL");
    // Unlike the WAL mode, which is stored in the database file, this setting belongs to the
    // connection and has to be issued at each open.
    Execute("PRAGMA synchronous=FULL");
  }
  // Covers the early returns, where a statement could not be prepared, and the checks, which never
  // close explicitly. After an explicit Close it finds no statements and a null handle, and does
  // nothing.
  ~Database() { Close(); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool ok() const { return db_ != nullptr && result_.ok; }

  void Close() {
    // Statements go first: sqlite3_close refuses with SQLITE_BUSY while one of them is still
    // unfinalized.
    for (sqlite3_stmt* statement : statements_)
      sqlite3_finalize(statement);
    statements_.clear();
    // The failure is recorded before db_ is cleared, because its message is read from the handle.
    if (db_ != nullptr && sqlite3_close(db_) != SQLITE_OK) Failed("close");
    db_ = nullptr;
  }

  void Execute(const char* sql) {
    if (db_ != nullptr && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      Failed(sql);
  }

  // The returned statement belongs to this object and is valid until Close; callers reset it but
  // must not finalize it. On failure the problem is already recorded, so a caller only has to
  // return on null.
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (db_ == nullptr || sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
      Failed(sql);
      return nullptr;
    }
    statements_.push_back(statement);
    return statement;
  }

  // Runs a statement that answers one integer (a count, a sum).
  int64_t Integer(const char* sql) {
    sqlite3_stmt* statement = Prepare(sql);
    if (statement == nullptr) return -1;
    // -1 also stands for a step that failed, and no row count can equal it. A NULL answer, such as
    // a sum over no rows, reads as 0.
    const int64_t value =
        sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_reset(statement);
    return value;
  }

  // Call this straight after the failing call, since a later call on the connection replaces the
  // message. Only the first failure of a workload is kept, so follow-on errors do not hide the
  // cause.
  void Failed(const std::string& what) {
    result_.Fail("sqlite: " + what + ": " +
                 (db_ != nullptr ? sqlite3_errmsg(db_) : "no connection"));
  }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
  WorkloadResult& result_;
};

// A step that must finish a statement with no rows (an insert, an update).
void StepDone(Database& db, sqlite3_stmt* statement, const char* what) {
  // Outside a transaction this step also commits, so the cost of making the row durable falls
  // here. The message is taken before the reset, and without the reset the next bind would be
  // refused.
  if (sqlite3_step(statement) != SQLITE_DONE) db.Failed(what);
  sqlite3_reset(statement);
}

// Visits an index in NAME order and counts the rows: the check of W2 and W3.
void CheckIndexCount(const std::string& path, const char* sql, int32_t expected,
                     WorkloadResult& result) {
  Database db(path, result);
  sqlite3_stmt* walk = db.Prepare(sql);
  if (walk == nullptr) return;
  int64_t keys = 0;
  // The loop ends on an error as well as at the last row, so a walk that breaks off shows up as a
  // count that is too low.
  while (sqlite3_step(walk) == SQLITE_ROW)
    ++keys;
  if (keys != expected) result.Fail("the index holds " + std::to_string(keys) + " keys");
}

// Runs the workloads on one database file, where later ones use tables left by earlier ones.
// Append fills a, which BuildIndex indexes; AppendIndexed fills b for Seek, OrderedScan,
// FilteredScan and Update; BulkLoadIndexed fills d for BatchScan. Update must come after the
// lookups and the filtered scan, because their expected values come from the ages before the
// updates.
class SqliteWorkloads {
 public:
  // The CITY and BORN texts are made here, ahead of the timed regions, so that the inserts are not
  // charged for formatting. Only a reference to the inputs is kept, so they must outlive this
  // object.
  SqliteWorkloads(const WorkloadInputs& inputs, const std::string& directory)
      : inputs_(inputs), path_(directory + "/workload.db") {
    for (const DatasetRecord& r : inputs.dataset) {
      cities_.push_back(r.CityText());
      borns_.push_back(r.BornText());
    }
  }

  void Run(const WorkloadSelection& selection, WorkloadResults& results) {
    RunSelectedWorkloads(*this, selection, results);
  }

 private:
  // The workload functions are private, and the shared dispatcher calls them by name.
  template <class System>
  friend void tarnwick::RunSelectedWorkloads(System&, const WorkloadSelection&, WorkloadResults&);

  void InsertAll(Database& db, const char* table, WorkloadResult& result) {
    const std::string sql = std::string("INSERT INTO ") + table +
                            " (name, city, age, born, amount) VALUES (?1, ?2, ?3, ?4, ?5)";
    sqlite3_stmt* insert = db.Prepare(sql.c_str());
    if (insert == nullptr) return;
    // Counting starts after the open, the table creation and the prepare, so that only flushes
    // made by the inserts are included.
    const int64_t flushesBefore = FlushCalls();
    for (size_t i = 0; i < inputs_.dataset.size(); ++i) {
      const DatasetRecord& r = inputs_.dataset[i];
      // SQLITE_STATIC makes SQLite use the caller's bytes without copying. That holds because the
      // data set and the two text vectors do not change while the statement runs.
      sqlite3_bind_text(insert, 1, r.name.c_str(), static_cast<int>(r.name.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, cities_[i].c_str(), static_cast<int>(cities_[i].size()),
                        SQLITE_STATIC);
      sqlite3_bind_int(insert, 3, r.age);
      sqlite3_bind_text(insert, 4, borns_[i].c_str(), static_cast<int>(borns_[i].size()),
                        SQLITE_STATIC);
      // Cents become a real: 12345 is stored as 123.45, and CheckTable prints it back with two
      // decimals.
      sqlite3_bind_double(insert, 5, r.cents / 100.0);
      StepDone(db, insert, "insert");
    }
    // This assigns rather than adds, so BulkInsert has to add the flushes of its COMMIT
    // afterwards.
    result.flushes = FlushCalls() - flushesBefore;
    result.ops = inputs_.records;
  }

  void Append(WorkloadResult& result) {
    TimedRegion timed;
    Database db(path_, result);
    db.Execute("CREATE TABLE a (name TEXT, city TEXT, age INTEGER, born TEXT, amount REAL)");
    InsertAll(db, "a", result);
    // Closing before End puts the checkpoint into the measured time. The check then opens its own
    // connection, outside the measurement.
    db.Close();
    timed.End(result);
    CheckTable("a", result);
  }

  // W1's and W8's check: the row count and the exact texts of records 1, N/2+1 and N, rebuilt
  // in the fixed-width form from the stored values.
  void CheckTable(const std::string& table, WorkloadResult& result) {
    Database db(path_, result);
    const int64_t count = db.Integer(("SELECT count(*) FROM " + table).c_str());
    if (count != inputs_.records) return result.Fail("record count " + std::to_string(count));
    sqlite3_stmt* read = db.Prepare(
        ("SELECT name, city, age, born, amount FROM " + table + " WHERE rowid = ?1").c_str());
    if (read == nullptr) return;
    const int32_t n = inputs_.records;
    // Rows inserted into a fresh table get rowids 1, 2, 3 and so on, so a rowid is also the record
    // number. With N = 10 this reads records 1, 6 and 10.
    for (const int32_t record : {1, n / 2 + 1, n}) {
      sqlite3_bind_int(read, 1, record);
      std::string text;
      if (sqlite3_step(read) == SQLITE_ROW) {
        char row[128];
        // The widths put back the blanks that were not stored: 20 + 15 + 3 + 8 + 10 gives 56
        // characters, well within the buffer. An amount of 1234.5 becomes three blanks and
        // 1234.50.
        std::snprintf(row, sizeof row, "%-20s%-15s%3d%-8s%10.2f",
                      reinterpret_cast<const char*>(sqlite3_column_text(read, 0)),
                      reinterpret_cast<const char*>(sqlite3_column_text(read, 1)),
                      sqlite3_column_int(read, 2),
                      reinterpret_cast<const char*>(sqlite3_column_text(read, 3)),
                      sqlite3_column_double(read, 4));
        text = row;
      }
      sqlite3_reset(read);
      if (text != inputs_.dataset[static_cast<size_t>(record) - 1].Text())
        return result.Fail("record " + std::to_string(record) + " differs");
    }
  }

  void BuildIndex(WorkloadResult& result) {
    TimedRegion timed;
    Database db(path_, result);
    // Needs table a as Append left it; without that table the statement fails and the workload is
    // reported as failed.
    db.Execute("CREATE INDEX a_name ON a (name)");
    db.Close();
    timed.End(result);
    // One statement does the work, but the count is in records, so the time can be related to the
    // rows indexed.
    result.ops = inputs_.records;
    // INDEXED BY turns a missing index into a prepare error. Without it SQLite could sort the
    // table instead, and the check would pass with no index.
    CheckIndexCount(path_, "SELECT name FROM a INDEXED BY a_name ORDER BY name", inputs_.records,
                    result);
  }

  void AppendIndexed(WorkloadResult& result) {
    TimedRegion timed;
    Database db(path_, result);
    db.Execute("CREATE TABLE b (name TEXT, city TEXT, age INTEGER, born TEXT, amount REAL)");
    // The index exists before the first row, so each insert maintains both the table and the
    // index.
    db.Execute("CREATE INDEX b_name ON b (name)");
    InsertAll(db, "b", result);
    db.Close();
    timed.End(result);
    CheckIndexCount(path_, "SELECT name FROM b INDEXED BY b_name ORDER BY name", inputs_.records,
                    result);
  }

  void Seek(WorkloadResult& result) {
    // Allocated before the clock starts. -1 marks a lookup that found nothing.
    std::vector<int32_t> ages(inputs_.seekRecords.size(), -1);
    int64_t missed = 0;
    TimedRegion timed;
    Database db(path_, result);
    sqlite3_stmt* find = db.Prepare("SELECT age FROM b WHERE name = ?1");
    // Returning here leaves time and operation count at zero, with the failure already recorded by
    // Prepare.
    if (find == nullptr) return;
    for (size_t i = 0; i < inputs_.seekRecords.size(); ++i) {
      const std::string& name =
          inputs_.dataset[static_cast<size_t>(inputs_.seekRecords[i]) - 1].name;
      sqlite3_bind_text(find, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
      // Only the first matching row is read. The query sets no order among duplicates, so the
      // check accepts the AGE of any record with that NAME.
      if (sqlite3_step(find) == SQLITE_ROW)
        ages[i] = sqlite3_column_int(find, 0);
      else
        ++missed;
      sqlite3_reset(find);
    }
    db.Close();
    timed.End(result);
    result.ops = static_cast<int64_t>(inputs_.seekRecords.size());
    if (missed > 0) result.Fail(std::to_string(missed) + " lookups not found");
    for (size_t i = 0; i < ages.size(); ++i) {
      // Missed lookups are skipped because they were reported above. The comparison waits until
      // after the timed region, so that its map search is not measured.
      if (ages[i] >= 0 && !inputs_.AgeMatchesLookup(i, ages[i])) {
        result.Fail("lookup " + std::to_string(i + 1) + " read the AGE of another NAME");
        break;
      }
    }
  }

  void OrderedScan(WorkloadResult& result) { Scan("SELECT name FROM b ORDER BY name", result); }

  // W5 and W9: every NAME in NAME order through the index.
  void Scan(const char* sql, WorkloadResult& result) {
    std::vector<std::string> names;
    // Reserving up front keeps the growth of the vector out of the timed region; building each
    // string stays inside it.
    names.reserve(static_cast<size_t>(inputs_.records));
    TimedRegion timed;
    Database db(path_, result);
    sqlite3_stmt* scan = db.Prepare(sql);
    if (scan == nullptr) return;
    while (sqlite3_step(scan) == SQLITE_ROW)
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(scan, 0)));
    db.Close();
    timed.End(result);
    result.ops = inputs_.records;
    if (names.size() != static_cast<size_t>(inputs_.records))
      result.Fail(std::to_string(names.size()) + " records visited");
    for (size_t i = 1; i < names.size(); ++i) {
      // Comparing neighbours is enough to prove the whole order, and equal NAMEs may follow each
      // other. Both std::string and SQLite's default collation compare byte by byte, so they agree
      // on the order.
      if (names[i] < names[i - 1]) {
        result.Fail("NAME order broken at entry " + std::to_string(i + 1));
        break;
      }
    }
  }

  void FilteredScan(WorkloadResult& result) {
    int64_t count = 0;
    TimedRegion timed;
    Database db(path_, result);
    // The index on b covers only NAME, so this condition makes SQLite go through the table. An age
    // of 50 is left out and 51 is counted.
    sqlite3_stmt* scan = db.Prepare("SELECT rowid FROM b WHERE age > 50 AND city = 'CITY07'");
    if (scan == nullptr) return;
    while (sqlite3_step(scan) == SQLITE_ROW)
      ++count;
    db.Close();
    timed.End(result);
    // Counts the rows examined, not the rows that matched.
    result.ops = inputs_.records;
    if (count != inputs_.expectedFilterCount)
      result.Fail("counted " + std::to_string(count) + ", expected " +
                  std::to_string(inputs_.expectedFilterCount));
  }

  void Update(WorkloadResult& result) {
    TimedRegion timed;
    Database db(path_, result);
    // AGE is not part of the index on NAME, so only the table row changes. The rowid serves as the
    // record number, as b was filled in data set order.
    sqlite3_stmt* update = db.Prepare("UPDATE b SET age = ?1 WHERE rowid = ?2");
    if (update == nullptr) return;
    const int64_t flushesBefore = FlushCalls();
    for (const AgeUpdate& u : inputs_.updates) {
      sqlite3_bind_int(update, 1, u.age);
      sqlite3_bind_int(update, 2, u.record);
      StepDone(db, update, "update");
    }
    // Taken before Close, so flushes caused by the closing checkpoint count in the time but not
    // here.
    result.flushes = FlushCalls() - flushesBefore;
    db.Close();
    timed.End(result);
    result.ops = static_cast<int64_t>(inputs_.updates.size());
    CheckAfterUpdates(result);
  }

  // W7's check: the AGE sum, and the index still finds the NAMEs of records 1, N/2+1 and N.
  void CheckAfterUpdates(WorkloadResult& result) {
    Database db(path_, result);
    const int64_t sum = db.Integer("SELECT sum(age) FROM b");
    if (sum != inputs_.expectedAgeSumAfterUpdates)
      result.Fail("AGE sum " + std::to_string(sum) + ", expected " +
                  std::to_string(inputs_.expectedAgeSumAfterUpdates));
    sqlite3_stmt* find = db.Prepare("SELECT count(*) FROM b INDEXED BY b_name WHERE name = ?1");
    if (find == nullptr) return;
    const int32_t n = inputs_.records;
    for (const int32_t record : {1, n / 2 + 1, n}) {
      const std::string& name = inputs_.dataset[static_cast<size_t>(record) - 1].name;
      sqlite3_bind_text(find, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
      // A count is used because NAMEs can repeat; one entry or more is enough. Failures do not
      // stop the loop, but only the first one is kept.
      if (sqlite3_step(find) != SQLITE_ROW || sqlite3_column_int(find, 0) < 1)
        result.Fail("the index does not find the NAME of record " + std::to_string(record));
      sqlite3_reset(find);
    }
  }

  // W8: the inserts in one transaction.
  void BulkInsert(const char* create, const char* index, const char* table,
                  WorkloadResult& result) {
    TimedRegion timed;
    Database db(path_, result);
    db.Execute(create);
    if (index != nullptr) db.Execute(index);
    // From here the inserts no longer commit one by one; they become durable together at COMMIT.
    db.Execute("BEGIN");
    InsertAll(db, table, result);
    const int64_t flushesBefore = FlushCalls();
    db.Execute("COMMIT");
    // Adds to what InsertAll stored: 0 flushes during the inserts and 1 at COMMIT would give 1.
    result.flushes += FlushCalls() - flushesBefore;
    db.Close();
    timed.End(result);
  }

  void BulkLoad(WorkloadResult& result) {
    BulkInsert("CREATE TABLE c (name TEXT, city TEXT, age INTEGER, born TEXT, amount REAL)",
               nullptr, "c", result);
    CheckTable("c", result);
  }

  // The index is created before the rows, so its upkeep is part of the load. Both the table and
  // the index are checked, and d stays in the file for BatchScan.
  void BulkLoadIndexed(WorkloadResult& result) {
    BulkInsert("CREATE TABLE d (name TEXT, city TEXT, age INTEGER, born TEXT, amount REAL)",
               "CREATE INDEX d_name ON d (name)", "d", result);
    CheckTable("d", result);
    CheckIndexCount(path_, "SELECT name FROM d INDEXED BY d_name ORDER BY name", inputs_.records,
                    result);
  }

  // Differs from OrderedScan only in the table it reads; rows are still fetched one step at a
  // time.
  void BatchScan(WorkloadResult& result) { Scan("SELECT name FROM d ORDER BY name", result); }

  const WorkloadInputs& inputs_;
  const std::string path_;
  // Entry i of this vector and of the next belongs to entry i of the data set.
  std::vector<std::string> cities_;
  std::vector<std::string> borns_;
};

}  // namespace

WorkloadResults RunSqliteWorkloads(const WorkloadInputs& inputs, const std::string& directory,
                                   const WorkloadSelection& selection) {
  // Entries of workloads that were not selected keep their defaults, with ran false.
  WorkloadResults results;
  SqliteWorkloads workloads(inputs, directory);
  workloads.Run(selection, results);
  return results;
}

}  // namespace tarnwick
