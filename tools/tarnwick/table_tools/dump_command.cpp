// tarnwick dump: the records of a table as aligned text, CSV or JSON lines, memo texts in full.
// The values are read by the tools' own reader (table_reader.h), so that every variant dumps
// and one bad field spoils only itself; along an index, and through a --where filter, the
// engine gives the record numbers, so that an expression means what it means in scripts.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "table_tools/counted.h"
#include "table_tools/csv.h"
#include "table_tools/index_file_info.h"
#include "table_tools/json_text.h"
#include "table_tools/read_lock.h"
#include "table_tools/shown_text.h"
#include "table_tools/table_files.h"
#include "table_tools/table_reader.h"
#include "table_tools/text_decoder.h"
#include "table_tools/tool_commands.h"
#include "table_tools/tool_engine.h"

namespace tarnwick::tool {

namespace {

enum class DumpFormat { kText, kCsv, kJson };

// The exit status of a dump that printed every record it could but left something out.
constexpr int kSkippedStatus = 2;

void WriteOut(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void Warn(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "tarnwick: warning: %s\n", text.c_str());
}

struct Column {
  size_t field;      // in the header's fields
  std::string name;  // UTF-8, made unique among the columns
  char type;
};

struct DumpRecord {
  bool deleted = false;
  std::vector<FieldValue> values;
};

bool SameName(const std::string& field, const std::string& wanted) {
  if (field.size() != wanted.size()) return false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    char a = field[i], b = wanted[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// The fields named in --fields (in that order, any letter case), or all that are shown.
bool ChooseFields(const TableHeader& header, const std::string& list, std::vector<size_t>* chosen) {
  if (list.empty()) {
    for (size_t i = 0; i < header.fields.size(); ++i) {
      if (!IsHiddenField(header.fields[i])) chosen->push_back(i);
    }
    return true;
  }
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
    size_t found = header.fields.size();
    for (size_t i = 0; i < header.fields.size() && found == header.fields.size(); ++i) {
      if (SameName(header.fields[i].name, name)) found = i;
    }
    if (found == header.fields.size()) {
      ToolError("--fields: the table has no field '" + name + "'");
      return false;
    }
    chosen->push_back(found);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// Names repeated in a table (ten-character truncation makes them) get _2, _3 ... so that each
// column, and each member of a JSON line, has a name of its own.
void MakeNamesUnique(std::vector<Column>* columns) {
  for (size_t i = 0; i < columns->size(); ++i) {
    std::string base = (*columns)[i].name;
    for (int suffix = 2;; ++suffix) {
      bool taken = false;
      for (size_t k = 0; k < i; ++k)
        taken |= (*columns)[k].name == (*columns)[i].name;
      if (!taken) break;
      (*columns)[i].name = base + "_" + std::to_string(suffix);
    }
  }
}

bool IsNumberType(char type) {
  return type == 'N' || type == 'F' || type == 'I' || type == 'Y' || type == 'B';
}

void PrintText(const std::vector<Column>& columns, const std::vector<DumpRecord>& records,
               bool showDeleted) {
  std::vector<size_t> widths;
  for (const Column& column : columns)
    widths.push_back(Width(column.name));
  for (const DumpRecord& record : records) {
    for (size_t i = 0; i < columns.size(); ++i)
      widths[i] = std::max(widths[i], Width(OneLine(record.values[i].text)));
  }
  auto cell = [&](size_t i, const std::string& text) {
    std::string pad(widths[i] - Width(text), ' ');
    return IsNumberType(columns[i].type) ? pad + text : text + pad;
  };
  auto finish = [](std::string line) {
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    WriteOut(line + "\n");
  };
  std::string line = showDeleted ? "D " : "";
  for (size_t i = 0; i < columns.size(); ++i)
    line += (i ? "  " : "") + cell(i, columns[i].name);
  finish(line);
  for (const DumpRecord& record : records) {
    line = showDeleted ? (record.deleted ? "* " : "  ") : "";
    for (size_t i = 0; i < columns.size(); ++i)
      line += (i ? "  " : "") + cell(i, OneLine(record.values[i].text));
    finish(line);
  }
}

std::string JsonValue(const FieldValue& value) {
  switch (value.kind) {
    case ValueKind::kNumber:
      return value.text;
    case ValueKind::kTrue:
      return "true";
    case ValueKind::kFalse:
      return "false";
    case ValueKind::kNull:
      return "null";
    case ValueKind::kDate:
      return JsonString(value.text.substr(0, 4) + "-" + value.text.substr(4, 2) + "-" +
                        value.text.substr(6));
    case ValueKind::kText:
    case ValueKind::kDateTime:
      break;
  }
  return JsonString(value.text);
}

struct DumpOptions {
  DumpFormat format = DumpFormat::kText;
  bool withDeleted = false;
  bool skipBad = false;
  int64_t limit = -1;  // the most records printed (-1: all)
};

// Writes one record in CSV or JSON, or keeps it for the aligned text written at the end.
void Emit(const DumpOptions& options, const std::vector<Column>& columns, DumpRecord record,
          std::vector<DumpRecord>* kept) {
  if (options.format == DumpFormat::kText) {
    kept->push_back(std::move(record));
  } else if (options.format == DumpFormat::kCsv) {
    std::vector<std::string> cells;
    if (options.withDeleted) cells.push_back(record.deleted ? "*" : "");
    for (FieldValue& value : record.values)
      cells.push_back(std::move(value.text));
    WriteOut(CsvRecordText(cells));
  } else {
    std::string line = "{";
    if (options.withDeleted) {
      line += std::string("\"_deleted\": ") + (record.deleted ? "true" : "false");
    }
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0 || options.withDeleted) line += ", ";
      line += JsonString(columns[i].name) + ": " + JsonValue(record.values[i]);
    }
    WriteOut(line + "}\n");
  }
}

// What the engine is asked for: the records that pass --where, in the order of --index.
struct EngineSelection {
  std::string index;   // empty: record order
  std::string where;   // empty: every record
  int64_t limit = -1;  // the most records wanted (-1: all)
  bool withDeleted = false;
};

// The record numbers the engine gives for `selection`, a thousand a call (command 1001: "*"
// before a deleted record's number, US before each value, RS after each record); false after
// saying why not. An index is verified first (command 34): one that does not list every record
// would leave records out without a word.
bool EngineOrder(const std::string& table, const EngineSelection& selection,
                 const TableHeader& header, const HostFactory& openHost,
                 std::vector<int64_t>* numbers) {
  std::unique_ptr<EmbeddedHost> host = openHost();
  if (host == nullptr) return false;
  ToolEngine engine(*host);
  if (!engine.OpenTable(table, true)) return false;
  if (!selection.index.empty()) {
    // A read-only open cannot rebuild an index a change left marked; say what mends it.
    std::string ignored;
    std::optional<IndexFileInfo> info =
        ReadIndexFileInfo(FindDataFile(selection.index, ".NDX"), &ignored);
    if (info && info->changeMarked) {
      return ToolError(selection.index +
                       ": the index is marked as left half changed (a build or a write that "
                       "never finished): tarnwick check " +
                       table + " " + selection.index + " --repair rebuilds it") == 0;
    }
    const int index = engine.OpenIndex(selection.index, true);
    if (index == 0) return false;
    engine.Call({CommandNumber(Command::kVerifyIndex), std::to_string(index)});
    if (engine.Status() != 0) {
      return ToolError(selection.index + ": the index does not agree with the table (" +
                       engine.Failure() + "): tarnwick check " + table + " " + selection.index +
                       " --repair rebuilds it") == 0;
    }
  }
  // One field is enough to carry the numbers; a short one that is no memo costs least.
  std::string field = header.fields.empty() ? std::string() : header.fields[0].name;
  for (const FieldDescriptor& candidate : header.fields) {
    if (candidate.type != 'M') {
      field = candidate.name;
      break;
    }
  }
  // Setting the filter moves to the first record that passes (3: none does).
  if (selection.where.empty()) {
    engine.Call({CommandNumber(Command::kGoTop)});
    if (engine.Status() < 0) return ToolError(table + ": " + engine.Failure()) == 0;
  } else {
    engine.Call({CommandNumber(Command::kSetFilter), selection.where});
    if (engine.Status() < 0) return ToolError("--where: " + engine.Failure()) == 0;
  }
  int64_t wanted = 0;
  for (bool first = true, more = engine.Status() != 3; more; first = false) {
    const std::string answer =
        engine.Call({CommandNumber(Command::kReadRecords), "1000", field, first ? "+" : ""});
    if (engine.Status() < 0) return ToolError(table + ": " + engine.Failure()) == 0;
    more = engine.Status() == 0 && !answer.empty();
    for (size_t at = 0; at < answer.size();) {
      size_t end = answer.find('\x1E', at);
      if (end == std::string::npos) end = answer.size();
      const bool deleted = answer[at] == '*';
      if (deleted) ++at;
      numbers->push_back(std::strtoll(answer.c_str() + at, nullptr, 10));
      at = end + 1;
      // Enough records for --limit: the dump leaves out the deleted ones unless asked.
      if (!deleted || selection.withDeleted) ++wanted;
      if (selection.limit >= 0 && wanted >= selection.limit) return true;
    }
  }
  return true;
}

// A pack that never finished is put back by the engine's open, read-only or not, before the
// records are read from the file.
bool SettleJournal(const std::string& path, const HostFactory& openHost) {
  std::error_code ignored;
  if (!std::filesystem::exists(path + "-journal", ignored)) return true;
  std::unique_ptr<EmbeddedHost> host = openHost();
  if (host == nullptr) return false;
  ToolEngine engine(*host);
  return engine.OpenTable(path, true);
}

}  // namespace

int RunDump(const ToolArgs& args, const HostFactory& openHost) {
  if (args.Has("--csv") && args.Has("--json")) return ToolError("dump: --csv or --json, not both");
  DumpOptions options;
  options.format = args.Has("--csv")    ? DumpFormat::kCsv
                   : args.Has("--json") ? DumpFormat::kJson
                                        : DumpFormat::kText;
  options.withDeleted = args.Has("--deleted");
  options.skipBad = args.Has("--skip-bad");
  if (args.Has("--limit")) {
    const std::string limit = args.Get("--limit");
    if (limit.empty() || limit.size() > 18 ||
        limit.find_first_not_of("0123456789") != std::string::npos) {
      return ToolError("--limit: '" + limit + "' is not a count of records");
    }
    options.limit = std::atoll(limit.c_str());
  }
  std::string path = FindDataFile(args.positional[0], ".DBF");
  if (path.empty()) return ToolError(args.positional[0] + ": no such table file");
  std::string error;
  TableReader probe;
  if (!probe.Open(path, &error)) return ToolError(error);
  if (probe.variant().engineTable && !SettleJournal(path, openHost)) return 1;
  TableReader reader;
  if (!reader.Open(path, &error)) return ToolError(error);
  const TableHeader& header = reader.header();
  std::unique_ptr<TextDecoder> decoder =
      TextDecoder::Make(header.codePage, args.Get("--encoding"), args.Has("--lossy"), &error);
  if (decoder == nullptr) return ToolError(error);

  std::vector<size_t> chosen;
  if (!ChooseFields(header, args.Get("--fields"), &chosen)) return 1;
  std::vector<Column> columns;
  bool needsMemo = false;
  for (size_t i : chosen) {
    const FieldDescriptor& field = header.fields[i];
    Column column{i, field.name, field.type};
    if (!decoder->Decode(field.name, &column.name)) {
      return ToolError(path + ": the name of field " + std::to_string(i + 1) +
                       " has a byte that is no character of " + decoder->name());
    }
    columns.push_back(column);
    needsMemo |= IsMemoField(field, reader.variant());
  }
  MakeNamesUnique(&columns);
  bool skipped = false;
  bool memoMissing = needsMemo && !reader.memo().IsOpen();
  if (memoMissing) {
    if (!options.skipBad) return ToolError(path + ": " + reader.memoError());
    Warn(path + ": " + reader.memoError() + "; its memo fields are left blank");
    skipped = true;
  } else if (needsMemo && !reader.memo().ShortFault().empty()) {
    Warn(reader.memoPath() + ": " + reader.memo().ShortFault());
  }

  std::vector<int64_t> order;
  EngineSelection selection;
  selection.index = args.Get("--index");
  selection.where = args.Get("--where");
  selection.limit = options.limit;
  selection.withDeleted = options.withDeleted;
  const bool byEngine = args.Has("--index") || args.Has("--where");
  if (byEngine) {
    if (!reader.variant().engineTable) {
      return ToolError(path + (args.Has("--index")
                                   ? ": --index: only dBASE III tables have this engine's indexes"
                                   : ": --where: only dBASE III tables are read by the engine"));
    }
    if (!EngineOrder(args.positional[0], selection, header, openHost, &order)) return 1;
  }
  if (options.format == DumpFormat::kCsv) {
    std::vector<std::string> names;
    if (options.withDeleted) names.push_back("_DELETED");
    for (const Column& column : columns)
      names.push_back(column.name);
    WriteOut(CsvRecordText(names));
  }

  std::vector<DumpRecord> kept;
  auto fail = [&](const std::string& message) {
    if (options.format == DumpFormat::kText) PrintText(columns, kept, options.withDeleted);
    return ToolError(message);
  };
  // Other programs may write the table meanwhile; none moves its records while this reads.
  const TableReadLock readLock(path);
  int64_t count = byEngine ? static_cast<int64_t>(order.size()) : reader.wholeRecords();
  std::string bytes;
  int64_t emitted = 0;
  for (int64_t at = 1; at <= count && emitted != options.limit; ++at) {
    int64_t number = byEngine ? order[static_cast<size_t>(at - 1)] : at;
    std::string where = path + ": record " + std::to_string(number);
    if (!reader.ReadRecord(number, &bytes)) return fail(where + ": cannot be read");
    std::string flagFault = TableReader::DeletionFault(bytes);
    if (!flagFault.empty()) {
      if (!options.skipBad) return fail(where + ": " + flagFault + " (--skip-bad goes on)");
      Warn(where + ": " + flagFault + "; record left out");
      skipped = true;
      continue;
    }
    DumpRecord record;
    record.deleted = TableReader::IsDeleted(bytes);
    if (record.deleted && !options.withDeleted) continue;
    record.values.reserve(columns.size());
    for (const Column& column : columns) {
      std::string field = where + ", field " + column.name + ": ";
      FieldValue value;
      if (!(memoMissing && IsMemoField(header.fields[column.field], reader.variant()))) {
        value = reader.Value(column.field, bytes);
      }
      if (value.fault.empty() && value.kind == ValueKind::kText &&
          !decoder->Decode(value.text, &value.text)) {
        value.fault =
            "a byte that is no character of " + decoder->name() + " (--lossy replaces it)";
      }
      if (!value.fault.empty()) {
        if (!options.skipBad) return fail(field + value.fault + " (--skip-bad goes on)");
        Warn(field + value.fault + "; left blank");
        skipped = true;
        value = FieldValue{};
      }
      record.values.push_back(std::move(value));
    }
    Emit(options, columns, std::move(record), &kept);
    ++emitted;
  }
  if (options.format == DumpFormat::kText) PrintText(columns, kept, options.withDeleted);
  std::fflush(stdout);
  if (header.recordCount > reader.wholeRecords()) {
    Warn(path + ": the header counts " + Counted(header.recordCount, "record") +
         "; the file holds only " + std::to_string(reader.wholeRecords()) + ": it is cut short");
    skipped = true;
  }
  if (reader.partialBytes() > 0) {
    Warn(path + ": the file ends with " + Counted(reader.partialBytes(), "byte") +
         " of a partial record, left out");
    skipped = true;
  }
  return skipped ? kSkippedStatus : 0;
}

}  // namespace tarnwick::tool
