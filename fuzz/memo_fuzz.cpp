// Fuzz target: a memo file of any bytes (damaged block 0, memos without 0x1A, files cut short)
// beside a table whose memo fields hold any bytes (block numbers beyond the file, blanks,
// letters), worked on by a short program of memo and record commands, as a script would.
//
// Input: byte 0 chooses the open (bit 0: read-only) and the width of the memo field (bit 1:
// 10, else 4, as some foreign files have); byte 1 the record count (at most 15); then each
// record's memo field bytes; bytes 2-3 of what follows give the length n of the memo file,
// which follows; every further byte starts one command whose arguments come from the bytes
// after it.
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
  std::string Text() { return FuzzInput::Text(40); }
  // A memo text: short, or one byte repeated up to 2,000 times so that memos span, outgrow and
  // move out of several blocks.
  std::string MemoText() {
    const uint8_t pick = Byte();
    if (pick < 192) return Bytes(pick % 41);
    return std::string(static_cast<size_t>(Byte()) * 8, static_cast<char>('a' + pick % 26));
  }
};

void PutLe(std::string& bytes, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i)
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The table NAME C(4), NOTES M(width), MORE M(width) with the records given (flag included).
std::string TableFile(int width, const std::vector<std::string>& records) {
  const size_t headerLength = 32 * 4 + 1;
  std::string bytes(headerLength, '\0');
  bytes[0] = static_cast<char>(0x83);
  bytes[1] = 124;
  bytes[2] = 1;
  bytes[3] = 1;
  PutLe(bytes, 4, static_cast<uint32_t>(records.size()), 4);
  PutLe(bytes, 8, headerLength, 2);
  PutLe(bytes, 10, static_cast<uint32_t>(1 + 4 + 2 * width), 2);
  const struct {
    const char* name;
    char type;
    int length;
  } fields[] = {{"NAME", 'C', 4}, {"NOTES", 'M', width}, {"MORE", 'M', width}};
  for (size_t i = 0; i < 3; ++i) {
    const size_t at = 32 * (i + 1);
    bytes.replace(at, std::string(fields[i].name).size(), fields[i].name);
    bytes[at + 11] = fields[i].type;
    bytes[at + 16] = static_cast<char>(fields[i].length);
  }
  bytes[headerLength - 1] = 0x0D;
  for (const auto& record : records)
    bytes += record;
  bytes += '\x1A';
  return bytes;
}

const char* const kFieldNames[] = {"NOTES", "MORE", "NAME", "notes", "X"};

std::string FieldName(Input& in) {
  return kFieldNames[in.Byte() % 5];
}

void RunCommand(Input& in) {
  switch (in.Byte() % 16) {
    case 0:
    case 1:
      Call({"24", FieldName(in)});
      break;
    case 2:
      Call({"24", FieldName(in), "D", in.Text()});
      break;
    case 3:
    case 4:
    case 5:
      Call({"25", FieldName(in), in.MemoText()});
      break;
    case 6:
      Call({"25", FieldName(in), in.MemoText(), "E", in.Text()});
      break;
    case 7:
      Call({"40", FieldName(in), in.Text()});
      break;
    case 8:
      Call({"28", "G"});
      break;
    case 9:
      Call({"28", "GD", FieldName(in), in.Text()});
      break;
    case 10:
      Call({"202", FieldName(in), in.MemoText()});
      Call({"30", "G", in.Number()});
      break;
    case 11:
      Call({"30", "GE", in.Number(), FieldName(in), in.Text()});
      break;
    case 12:
      Call({"10", in.Number()});
      break;
    case 13:
      Call({"14", in.Number()});
      break;
    case 14:
      Call({"26", FieldName(in)});
      break;
    default:
      // Closing and opening again resets the memo file's open mode.
      Call({"6"});
      Call({(in.Byte() & 1) != 0 ? "51" : "3", "memo"});
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t mode = in.Byte();
  const int width = (mode & 2) != 0 ? 10 : 4;
  const size_t count = in.Byte() % 16;
  std::vector<std::string> records;
  for (size_t i = 0; i < count; ++i) {
    std::string record = " R" + std::to_string(i % 10) + " " + in.Bytes(2 * width);
    record.resize(static_cast<size_t>(1 + 4 + 2 * width), ' ');
    records.push_back(record);
  }
  size_t length = in.Byte();
  length |= static_cast<size_t>(in.Byte()) << 8;
  const std::string memo = in.Bytes(length);
  Call({"6"});
  const std::string table = TableFile(width, records);
  WriteFile("memo.dbf", reinterpret_cast<const uint8_t*>(table.data()), table.size());
  WriteFile("memo.dbt", reinterpret_cast<const uint8_t*>(memo.data()), memo.size());
  Call({(mode & 1) != 0 ? "51" : "3", "memo"});
  for (int commands = 0; commands < 24 && !in.empty(); ++commands)
    RunCommand(in);
  return 0;
}
