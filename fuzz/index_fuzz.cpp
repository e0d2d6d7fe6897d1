// Fuzz target: an index file, damaged at will, is opened on a table and searched, walked and
// kept in step with record writes by a short program of commands, as a script would.
//
// The engine builds a few sound index files over one table at start-up (character, numeric and
// date keys; small pages for deep trees). Input: byte 0 chooses the base file (bits 0-2: one of
// the built files, or 7 for a file made of the input itself) and the open (bit 3: read-only);
// byte 1 gives a count of patches, each 3 bytes (a 16-bit offset into the file and the byte to
// put there); every further byte starts one command whose arguments come from the bytes after
// it. With the raw base, bytes 1-2 give the length of the file, which follows.
//
// The table is laid down afresh for every input. Appends, rewrites, deletes and recalls must
// answer a status code and may change the index file only within its pages: nothing beyond the
// page count that the engine holds for the index afterwards (new pages go at its end) is
// written, and the file grows by whole pages only up to that count.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "storage/engine_variables.h"
#include "index/index_build.h"
#include "index/index_slot.h"

namespace {

using tarnwick::fuzzing::Call;
using tarnwick::fuzzing::WriteFile;

struct Base {
  const char* expression;
  int16_t keysPerPage;  // 0: the format's own
};
const Base kBases[] = {
    {"NAME", 4},       {"NAME", 0},  {"AMOUNT", 4}, {"BORN", 0}, {"UPPER(NAME)+STR(AMOUNT,6,1)", 4},
    {"DTOS(BORN)", 4}, {"AMOUNT", 0}};

std::string ReadWhole(const char* name) {
  std::string bytes;
  if (FILE* f = std::fopen(name, "rb")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
      bytes.append(chunk, n);
    std::fclose(f);
  }
  return bytes;
}

std::vector<std::string>& BaseFiles() {
  static std::vector<std::string> files = [] {
    std::vector<std::string> built;
    Call({"33", "FZ", "3", "NAME,C,10,AMOUNT,N,6,1,BORN,D", "0"});
    for (int i = 0; i < 90; ++i) {
      char record[96];
      std::snprintf(record, sizeof record, "NAME,%c%c%d\rAMOUNT,%d.5\rBORN,%s", 'A' + (i * 7) % 26,
                    'a' + i % 5, i % 3, (i * 37) % 200 - 50,
                    i % 9 == 0 ? "" : (i % 2 ? "19991231" : "20040229"));
      Call({"30", "", "0", record});
    }
    for (const Base& base : kBases) {
      tarnwick::SetKeysPerPageForTesting(base.keysPerPage);
      Call({"31", "BASE", base.expression, "0", "0"});
      Call({"8", "1"});
      built.push_back(ReadWhole("BASE.NDX"));
    }
    tarnwick::SetKeysPerPageForTesting(0);
    Call({"6"});
    return built;
  }();
  return files;
}

// The table as built, laid down again for every input: writes change it.
const std::string& TableFile() {
  static const std::string table = [] {
    BaseFiles();
    return ReadWhole("FZ.DBF");
  }();
  return table;
}

// A write command on the table with the index open as index number `opened` (text): the
// index file may change only within the pages the engine counts for it afterwards.
void CheckedWrite(const std::vector<std::string>& args, const std::string& opened) {
  const int n = std::atoi(opened.c_str());
  if (n < 1) {
    Call(args);
    return;
  }
  const std::string before = ReadWhole("X.NDX");
  Call(args);
  const std::string after = ReadWhole("X.NDX");
  const int64_t pages = tarnwick::IndexAt(static_cast<int16_t>(n - 1))->header.pageCount;
  const size_t limit = static_cast<size_t>(pages) * 512;
  // Growth only up to the pages counted, and nothing changed beyond them.
  if (after.size() > before.size() && after.size() > limit) std::abort();
  const size_t common = before.size() < after.size() ? before.size() : after.size();
  for (size_t i = limit; i < common; ++i) {
    if (before[i] != after[i]) std::abort();
  }
}

std::string Fields(const std::string& name, const std::string& amount, const std::string& born) {
  return "NAME," + name + "\rAMOUNT," + amount + "\rBORN," + born;
}

class Input : public tarnwick::fuzzing::FuzzInput {
 public:
  using FuzzInput::FuzzInput;
  std::string Text() { return FuzzInput::Text(20); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string>& bases = BaseFiles();
  const std::string& table = TableFile();
  WriteFile("FZ.DBF", reinterpret_cast<const uint8_t*>(table.data()), table.size());
  Call({"3", "FZ"});
  Input in(data, size);
  const uint8_t options = in.Byte();
  const size_t choice = options & 7u;
  std::string file;
  if (choice < bases.size()) {
    file = bases[choice];
    for (int patches = in.Byte() % 16; patches > 0 && !file.empty(); --patches) {
      const size_t offset = (in.Byte() | (in.Byte() << 8)) % file.size();
      file[offset] = static_cast<char>(in.Byte());
    }
  } else {
    const size_t length = in.Byte() | (in.Byte() << 8);
    file = in.Bytes(length);
  }
  WriteFile("X.NDX", reinterpret_cast<const uint8_t*>(file.data()), file.size());
  const std::string opened = Call({(options & 8u) ? "52" : "7", "X"});

  for (int steps = 0; steps < 24 && !in.empty(); ++steps) {
    switch (in.Byte() % 16) {
      case 0:
        Call({"13", in.Text()});
        break;
      case 1:
        Call({"14", in.Number()});
        break;
      case 2:
        Call({"11"});
        break;
      case 3:
        Call({"12"});
        break;
      case 4:
        Call({"9", in.Number()});
        break;
      case 5:
        Call({"44", opened});
        break;
      case 6:
        Call({"45", opened, in.Text(), in.Text()});
        break;
      case 7:
        Call({"46", opened, in.Text()});
        break;
      case 8:
        Call({"10", in.Number()});
        break;
      case 9:
        Call({"14", "1"});
        Call({"14", "1"});
        Call({"14", "-1"});
        break;
      case 10:
        Call({"13", std::string(in.Byte() % 12, ' ')});
        break;
      case 11:
        Call({"14", std::to_string(static_cast<int8_t>(in.Byte()) * 100)});
        break;
      case 12: {
        const std::string name = in.Text();
        const std::string amount = in.Number();
        CheckedWrite({"30", "", "0", Fields(name, amount, in.Byte() % 2 ? "20010203" : "")},
                     opened);
        break;
      }
      case 13: {
        const std::string record = std::to_string(1 + in.Byte() % 100);
        const std::string name = in.Text();
        const std::string amount = in.Number();
        Call({"10", record});
        CheckedWrite({"30", "", record, Fields(name, amount, in.Byte() % 2 ? "19991231" : "")},
                     opened);
        break;
      }
      case 14: {
        const std::string first = std::to_string(in.Byte() % 100);
        CheckedWrite({in.Byte() % 2 ? "15" : "16", first, std::to_string(in.Byte() % 100)}, opened);
        break;
      }
      default:
        Call({in.Byte() % 2 ? "34" : "32", opened});
        break;
    }
  }
  Call({"8", opened});
  Call({"6"});
  return 0;
}
