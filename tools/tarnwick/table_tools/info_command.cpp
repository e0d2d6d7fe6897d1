// tarnwick info: what a file holds, read from its header: a table of any variant (its fields,
// code page and memo file, and the count the engine takes for a dBASE III table), or an index
// file (its key, unique flag, keys and pages). Any other file is refused with the reason.
#include <cstdio>
#include <memory>
#include <string>

#include "table_tools/code_pages.h"
#include "table_tools/index_file_info.h"
#include "table_tools/table_reader.h"
#include "table_tools/tool_commands.h"
#include "table_tools/tool_engine.h"

namespace tarnwick::tool {

namespace {

// Compares the last four characters without regard to ASCII case. The size check comes first
// because size() - 4 is unsigned and would wrap round for a shorter path.
bool HasIndexExtension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return tail == ".NDX";
}

// Prints the header values as they stand and walks the tree for the key count. It returns 0 even
// when the walk fails, since the rest of the description still holds.
int PrintIndex(const std::string& path, const IndexFileInfo& info) {
  std::printf("file           %s (%lld bytes)\n", path.c_str(),
              static_cast<long long>(info.fileSize));
  std::printf("kind           index file (.NDX)\n");
  std::printf("key            %s\n", info.keyExpression.c_str());
  if (info.numericKeys) {
    std::printf("key type       numeric or date (8-byte reals)\n");
  } else {
    std::printf("key type       character, %d bytes\n", info.keyLength);
  }
  std::printf("unique         %s\n", info.unique ? "yes" : "no");
  int64_t keys = CountIndexKeys(path, info);
  // Zero is a valid answer, an index without keys; only -1 says that the walk failed.
  if (keys >= 0) {
    std::printf("keys           %lld\n", static_cast<long long>(keys));
  } else {
    std::printf("keys           unknown: the tree cannot be walked\n");
  }
  std::printf("pages          %lld, root page %lld, %d keys a page\n",
              static_cast<long long>(info.pageCount), static_cast<long long>(info.rootPage),
              info.keysPerPage);
  if (info.changeMarked) {
    std::printf("state          a change never finished: rebuilt at its next open for writing\n");
  }
  return 0;
}

// The code page table is asked first, so the two fallback texts are reached only for a mark it
// does not know; 0 is told apart there as no mark at all.
void PrintCodePage(int mark) {
  const CodePage* page = CodePageOf(mark);
  if (page != nullptr) {
    std::printf("code page      0x%02X (%s)\n", mark, page->encoding);
  } else if (mark == 0) {
    std::printf("code page      0x00 (none: read as UTF-8, else Latin-1)\n");
  } else {
    std::printf("code page      0x%02X (unknown: read as UTF-8, else Latin-1)\n", mark);
  }
}

void PrintFields(const TableHeader& header) {
  std::printf("fields         %zu\n", header.fields.size());
  std::printf("  %3s  %-10s  %-4s  %6s  %8s  %6s\n", "#", "name", "type", "length", "decimals",
              "offset");
  int number = 0;
  for (const FieldDescriptor& field : header.fields) {
    // The type byte comes from the file, so one outside printable ASCII, such as 0x07, is shown as
    // a question mark and not sent to the terminal.
    std::printf("  %3d  %-10s  %-4c  %6d  %8d  %6d\n", ++number, field.name.c_str(),
                field.type >= 32 && field.type < 127 ? field.type : '?', field.length,
                field.decimals, field.offset);
  }
}

// The engine's own count, from the file's length: it differs from the header's after an append
// that never wrote its count.
void PrintEngineCount(const std::string& path, TableReader& reader, const HostFactory& openHost) {
  // Settled from what the reader already found, before a host is started, so the user gets the
  // actual reason and not just a failed open.
  if (reader.hasMemoFields() && !reader.memo().IsOpen()) {
    std::printf(
        "engine count   none: the engine does not open a table whose memo file is "
        "missing\n");
    return;
  }
  std::unique_ptr<EmbeddedHost> host = openHost();
  // Only the engine's lines are dropped when no host can be had; what was printed from the header
  // stands, and RunInfo still returns 0.
  if (host == nullptr) return;
  ToolEngine engine(*host);
  engine.Call({"51", path});
  // The status is looked at before the next call, while it still speaks of the open. A refusal is
  // printed as part of the description and does not make the command fail.
  if (engine.Status() > 0) {
    std::printf("engine count   %s\n", engine.Call({"19"}).c_str());
    long long total = 0;
    long long live = 0;
    // The sizes are asked for only when the table has memo fields, and the line is left out when
    // they cannot be had.
    if (reader.hasMemoFields() && MemoSizes(engine, false, &total, &live)) {
      std::printf("memo in use    %lld of %lld bytes (what a compaction leaves)\n", live, total);
    }
  } else {
    std::printf("engine count   none: %s\n", engine.Failure().c_str());
  }
}

}  // namespace

// Tries the file as a table first and as an index only when that fails, so one name serves for
// both kinds. Everything up to the field list comes from the header; the engine is brought in
// last, and only for the variants it works with. Returns 0 once a description is printed,
// otherwise what ToolError gives.
int RunInfo(const ToolArgs& args, const HostFactory& openHost) {
  std::string path = FindDataFile(args.positional[0], ".DBF");
  if (path.empty()) return ToolError(args.positional[0] + ": no such table file");
  std::string error;
  TableReader reader;
  if (!reader.Open(path, &error)) {
    std::string indexError;
    std::optional<IndexFileInfo> index = ReadIndexFileInfo(path, &indexError);
    // Nearly any file of 512 bytes or more yields some header values, so being readable proves
    // little. Values in range are enough under any name; with values out of range, only the .NDX
    // extension makes the file count as an index, which earns it one of the two closer messages
    // below.
    if (index && (index->inRange || HasIndexExtension(path))) {
      // Asked before the plain out-of-range case, which would otherwise also catch a marked file
      // and deny that it is an index.
      if (!index->inRange && index->changeMarked) {
        return ToolError(path +
                         ": an index file left half built (a build that never finished): its "
                         "header values are out of range");
      }
      if (!index->inRange) {
        return ToolError(path + ": not an index file: its header values are out of range");
      }
      return PrintIndex(path, *index);
    }
    // The table reader's reason is the one reported; indexError is dropped, since the file was
    // first taken for a table.
    return ToolError(error);
  }
  const TableHeader& header = reader.header();
  std::printf("file           %s (%lld bytes)\n", path.c_str(),
              static_cast<long long>(header.fileSize));
  std::printf("version        0x%02X (%s)\n", header.version, reader.variant().name);
  PrintCodePage(header.codePage);
  // The header's year counts from 1900, so 124 prints as 2024.
  std::printf("last update    %04d-%02d-%02d\n", 1900 + header.year, header.month, header.day);
  std::printf("records        %lld\n", static_cast<long long>(header.recordCount));
  std::printf("header length  %d\n", header.headerLength);
  std::printf("record length  %d\n", header.recordLength);
  PrintFields(header);
  if (reader.hasMemoFields()) {
    // A memo file that cannot be opened is reported in its place and the description goes on,
    // since the table's own header has been read.
    if (!reader.memo().IsOpen()) {
      std::printf("memo file      missing: %s\n", reader.memoError().c_str());
    } else {
      std::printf("memo file      %s (%lld bytes), next free block %lld", reader.memoPath().c_str(),
                  static_cast<long long>(reader.memo().fileSize()),
                  static_cast<long long>(reader.memo().nextFreeBlock()));
      // The block size is printed only for the other memo kinds, not for dBASE III memo files,
      // whose blocks have a fixed size.
      if (reader.variant().memo != MemoKind::kDbase3) {
        std::printf(", blocks of %lld bytes", static_cast<long long>(reader.memo().blockSize()));
      }
      std::printf("\n");
    }
  }
  // Other variants end here with the header's count alone, and no host is opened for them.
  if (reader.variant().engineTable) PrintEngineCount(path, reader, openHost);
  return 0;
}

}  // namespace tarnwick::tool
