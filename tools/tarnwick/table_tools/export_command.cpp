// tarnwick export TABLE --sqlite FILE.db | --postgres FILE.sql [--index FILE.NDX...]: the
// table's live records, typed, into an SQLite database or a script for PostgreSQL, with an
// index for each index file named whose key is a field or a + of fields.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "table_tools/batch_read.h"
#include "table_tools/export_table.h"
#include "table_tools/index_file_info.h"
#include "table_tools/table_files.h"
#include "table_tools/text_decoder.h"
#include "table_tools/tool_commands.h"
#include "table_tools/tool_engine.h"

namespace tarnwick::tool {

namespace {

// Records a batch read answers at most in one call.
constexpr int kBatchSteps = 1000;
// The engine's status when a move reached the end of the table.
constexpr int kAtEnd = 3;

// Changes ASCII letters only, so the bytes of a multibyte UTF-8 character pass through untouched.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Stem(const std::string& path) {
  return std::filesystem::path(path).stem().string();
}

// The index files named: each value of --index and the file names after the table.
std::vector<std::string> IndexFiles(const ToolArgs& args) {
  std::vector<std::string> files = args.All("--index");
  // The first positional argument is the table itself, so at least one must be present for begin()
  // + 1 to be valid.
  files.insert(files.end(), args.positional.begin() + 1, args.positional.end());
  return files;
}

// The new table's indexes; false after saying why an index file cannot be read. An index whose
// key is no field or + of fields is left out with a message.
bool ChooseIndexes(const ToolArgs& args, const std::string& table,
                   const std::vector<ExportColumn>& columns, std::vector<ExportIndex>* indexes) {
  for (const std::string& name : IndexFiles(args)) {
    std::string path = FindDataFile(name, ".NDX");
    // ToolError prints the message and returns the nonzero exit code, so comparing it with 0 gives
    // the false this function owes its caller.
    if (path.empty()) return ToolError(name + ": no such index file") == 0;
    std::string error;
    std::optional<IndexFileInfo> info = ReadIndexFileInfo(path, &error);
    if (!info) return ToolError(error) == 0;
    ExportIndex index;
    index.columns = KeyColumns(info->keyExpression, columns);
    if (index.columns.empty()) {
      std::fprintf(stderr,
                   "tarnwick: export: %s: its key %s is not a field or a + of fields; no index "
                   "is made for it\n",
                   path.c_str(), info->keyExpression.c_str());
      continue;
    }
    // The table's name goes in front because index names share one namespace across a database's
    // tables: table orders with BYDATE.NDX gives orders_bydate.
    index.name = table + "_" + Lower(Stem(path));
    index.unique = info->unique;
    indexes->push_back(std::move(index));
  }
  return true;
}

// Opens a writer for each target asked for, SQLite first. The result is all of them or none: an
// empty vector means failure with the reason in *error, as RunExport has already made sure that at
// least one target was named.
std::vector<std::unique_ptr<ExportWriter>> MakeWriters(const ToolArgs& args, std::string* error) {
  std::vector<std::unique_ptr<ExportWriter>> writers;
  if (args.Has("--sqlite")) {
#ifdef TARNWICK_HAVE_SQLITE
    writers.push_back(MakeSqliteWriter(args.Get("--sqlite"), error));
#else
    *error = "--sqlite: this tarnwick was built without the SQLite library";
    writers.push_back(nullptr);
#endif
  }
  // After a failed SQLite writer the second one is not tried, which keeps the first error and
  // leaves the null at the back for the check below.
  if (args.Has("--postgres") && (writers.empty() || writers.back() != nullptr)) {
    writers.push_back(MakePostgresWriter(args.Get("--postgres"), error));
  }
  // A null at the back marks the failure. Writers opened before it are abandoned, so an SQLite
  // output does not stay behind when the PostgreSQL script cannot be opened.
  if (!writers.empty() && writers.back() == nullptr) {
    writers.pop_back();
    for (auto& writer : writers)
      writer->Abandon();
    writers.clear();
  }
  return writers;
}

}  // namespace

int RunExport(const ToolArgs& args, const HostFactory& openHost) {
  if (!args.Has("--sqlite") && !args.Has("--postgres")) {
    return ToolError("export: say where to: --sqlite FILE.db or --postgres FILE.sql");
  }
  std::string path = FindDataFile(args.positional[0], ".DBF");
  if (path.empty()) return ToolError(args.positional[0] + ": no such table file");
  std::string error;
  std::optional<TableHeader> header = ReadTableHeader(path, &error);
  if (!header) return ToolError(error);
  // The decoder is built from the header's code page and the --encoding and --lossy options before
  // the engine starts, so an encoding that cannot be used ends the run early.
  std::unique_ptr<TextDecoder> decoder =
      TextDecoder::Make(header->codePage, args.Get("--encoding"), args.Has("--lossy"), &error);
  if (decoder == nullptr) return ToolError(error);

  std::unique_ptr<EmbeddedHost> host = openHost();
  if (host == nullptr) return 1;
  ToolEngine engine(*host);
  if (!engine.OpenTable(path, true)) return 1;
  std::vector<FieldInfo> fields = engine.Structure();
  std::vector<ExportColumn> columns;
  // columns keeps the order of fields, so index i means the same field in both. fields holds the
  // name as stored, for messages, and columns the decoded one.
  for (const FieldInfo& field : fields) {
    ExportColumn column{field.name, field.type, field.length, field.decimals};
    if (!decoder->Decode(field.name, &column.name)) {
      return ToolError(path + ": the name of field " + field.name + " has a byte that is no " +
                       "character of " + decoder->name());
    }
    // PostgreSQL folds unquoted names to lower case, so lower-case names can be queried without
    // quotes.
    column.name = Lower(column.name);
    columns.push_back(column);
  }
  const std::string table = Lower(Stem(path));
  std::vector<ExportIndex> indexes;
  // Index files are read before any writer is opened, so a bad one ends the run with no output
  // begun.
  if (!ChooseIndexes(args, table, columns, &indexes)) return 1;

  std::vector<std::unique_ptr<ExportWriter>> writers = MakeWriters(args, &error);
  if (writers.empty()) return ToolError(error);
  // Once writers exist, each error exit goes through here, so that all of them are abandoned and
  // not just the one that failed.
  auto fail = [&](const std::string& message) {
    for (auto& writer : writers)
      writer->Abandon();
    return ToolError(message);
  };
  for (auto& writer : writers) {
    if (!writer->Begin(table, columns, &error)) return fail(error);
  }

  long long exported = 0;
  std::vector<BatchRecord> batch;
  // One row's values, reused for each record; the field loop sets each element before a writer
  // sees the row.
  std::vector<ExportValue> values(columns.size());
  engine.Call({CommandNumber(Command::kGoTop)});
  if (engine.Status() < 0) return fail(path + ": " + engine.Failure());
  // An empty table is at its end straight after the move to the top, so the loop is skipped and
  // the writers still finish a table with no rows.
  for (bool first = true, more = engine.Status() != kAtEnd; more; first = false) {
    const std::string answer = engine.Call(
        {CommandNumber(Command::kReadRecords), std::to_string(kBatchSteps), "", first ? "+" : ""});
    if (engine.Status() < 0) return fail(path + ": " + engine.Failure());
    // Decides only whether another batch is asked for. The answer in hand is still parsed and
    // written below, so records that arrive with an end status are not lost.
    more = engine.Status() == 0 && !answer.empty();
    batch.clear();
    ParseBatchRecords(answer, columns.size(), &batch);
    for (BatchRecord& record : batch) {
      // Deleted records are neither written nor counted in the closing message.
      if (record.deleted) continue;
      for (size_t i = 0; i < columns.size(); ++i) {
        std::string where =
            path + ": record " + std::to_string(record.number) + ", field " + fields[i].name + ": ";
        std::string& raw = record.values[i];
        // Only character and memo values are decoded, in place, so ExportValueOf gets the decoded
        // text for them and the stored bytes for the other types.
        if ((columns[i].type == 'C' || columns[i].type == 'M') && !decoder->Decode(raw, &raw)) {
          return fail(where + "a byte that is no character of " + decoder->name() +
                      " (--lossy replaces it)");
        }
        if (!ExportValueOf(columns[i], raw, &values[i], &error)) return fail(where + error);
      }
      // Writers get the row only after all its fields have converted, so a bad value in the last
      // field leaves no half row in any of them.
      for (auto& writer : writers) {
        if (!writer->Row(values, &error)) {
          return fail(path + ": record " + std::to_string(record.number) + ": " + error);
        }
      }
      ++exported;
    }
  }
  // Indexes are handed over last, when all rows are in; the PostgreSQL writer also commits and
  // renames its script to the final name here.
  for (auto& writer : writers) {
    if (!writer->Finish(indexes, &error)) return fail(error);
  }
  std::printf("%s: %lld %s and %zu %s exported as table %s\n", path.c_str(), exported,
              exported == 1 ? "record" : "records", indexes.size(),
              indexes.size() == 1 ? "index" : "indexes", table.c_str());
  return 0;
}

}  // namespace tarnwick::tool
