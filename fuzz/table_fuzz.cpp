// Fuzz target: a table file of any bytes is opened (read-only or read-write) and worked on by a
// short program of record and field commands, as a script would.
//
// Input: byte 0 chooses the open (bit 0: read-only) and whether a second, engine-made table is
// open beside it (bit 1); bytes 1-2 give the length n of the table file, which follows; every
// further byte starts one command whose arguments come from the bytes after it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

using tarnwick::fuzzing::Call;
using tarnwick::fuzzing::WriteFile;

class Input : public tarnwick::fuzzing::FuzzInput {
 public:
  using FuzzInput::FuzzInput;
  // A range of at most 8 records from a small first number: every record write is flushed to
  // disk, so long ranges only make an input slow without reaching new code.
  std::vector<std::string> Range(const char* command) {
    int first = static_cast<int8_t>(Byte());
    return {command, std::to_string(first), std::to_string(first + Byte() % 8)};
  }
  std::string Text() { return FuzzInput::Text(40); }
};

const char* const kFieldNames[] = {"NAME", "QTY", "A", "B", "DATE", "FLAG", "X1234567890", ""};

std::string FieldName(Input& in) {
  uint8_t pick = in.Byte();
  return pick < 8 * 24 ? kFieldNames[pick % 8] : in.Text();
}

// One command of the program; `small` tables allow the commands that visit every record.
void RunCommand(Input& in, bool small) {
  switch (in.Byte() % 24) {
    case 0:
      Call({"10", in.Number()});
      break;
    case 1:
      Call({"11"});
      break;
    case 2:
      Call({"12"});
      break;
    case 3:
      Call({"14", in.Number()});
      break;
    case 4:
      Call(in.Range("15"));
      break;
    case 5:
      Call(in.Range("16"));
      break;
    case 6:
      if (small) Call(in.Range("17"));
      break;
    case 7:
      if (small) Call({"18"});
      break;
    case 8:
      Call({"19"});
      break;
    case 9:
      Call({"20", in.Number()});
      break;
    case 10:
      Call({"21"});
      break;
    case 11:
      if (small) Call({"22", FieldName(in)});
      break;
    case 12:
      Call({"26", FieldName(in), "D", in.Text()});
      break;
    case 13:
      Call({"27", in.Number()});
      break;
    case 14:
      Call({"28", in.Text(), FieldName(in), in.Text()});
      break;
    case 15:
      Call({"29"});
      break;
    case 16:
      Call({"30", "", in.Number(), in.Text()});
      break;
    case 17:
      Call({"30", in.Text(), in.Number(), FieldName(in), in.Text()});
      break;
    case 18:
      Call({"202", FieldName(in), in.Text()});
      break;
    case 19:
      Call({"38", in.Text(), in.Text()});
      break;
    case 20:
      Call({"39", in.Text(), in.Text()});
      break;
    case 21:
      Call({"5", in.Number()});
      break;
    case 22:
      Call({"43", "fuzz"});
      break;
    default:
      Call({"28", "B"});
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t mode = in.Byte();
  size_t length = in.Byte();
  length |= static_cast<size_t>(in.Byte()) << 8;
  std::string file = in.Bytes(length);
  Call({"6"});
  WriteFile("fuzz.dbf", reinterpret_cast<const uint8_t*>(file.data()), file.size());
  if ((mode & 2) != 0) Call({"33", "other", "2", "NAME,C,5,QTY,N,4,1", "0"});
  Call({(mode & 1) != 0 ? "51" : "3", "Fuzz"});
  // Commands that visit every record run only on tables of modest size, so that one input
  // cannot take minutes (a header count can make the open-time repair grow the file).
  std::string count = Call({"19"});
  const bool small = count.size() < 5;
  for (int commands = 0; commands < 32 && !in.empty(); ++commands)
    RunCommand(in, small);
  return 0;
}
