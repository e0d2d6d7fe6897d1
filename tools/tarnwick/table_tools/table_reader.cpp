/*
 * Opens a table file, works out how many records its size allows, and then serves records by
 * number through one read-ahead buffer. Open has to succeed before records or values are asked
 * for, since it sets the variant, the null bits and the memo file that Value depends on.
 * ReadRecord hands out a copy of the bytes, and Value cuts a field from that copy after checking
 * its null bit.
 */
#include "table_tools/table_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarnwick::tool {

namespace {

constexpr int kNullable = 0x02;
constexpr int64_t kReadAhead = 65536;
constexpr int64_t kReadWhole = 64 << 20;

}  // namespace

TableReader::~TableReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool TableReader::Open(const std::string& path, std::string* error) {
  std::optional<TableHeader> header = ReadTableHeader(path, error);
  if (!header) return false;
  header_ = *header;
  std::string reason = NotATableReason(header_);
  if (!reason.empty()) {
    *error = path + ": not a table file: " + reason;
    return false;
  }
  variant_ = VariantOf(header_.version);
  // Starts at 1 for the deletion flag; fields of 20, 3 and 1 bytes need a record length of 25.
  // Because the two must agree, each field's offset and length stay inside a full record, which
  // Value relies on.
  int sum = 1;
  for (const FieldDescriptor& field : header_.fields)
    sum += field.length;
  if (sum != header_.recordLength) {
    *error = path + ": not a table file: its record length " +
             std::to_string(header_.recordLength) + " is not 1 + the sum of its field lengths (" +
             std::to_string(sum) + ")";
    return false;
  }
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  int64_t body = header_.fileSize - header_.headerLength;
  bool endMark = false;
  std::string last(1, '\0');
  if (body > 0 && std::fseek(file_, static_cast<long>(header_.fileSize - 1), SEEK_SET) == 0 &&
      std::fread(last.data(), 1, 1, file_) == 1) {
    endMark = last[0] == '\x1A';
  }
  // The 0x1A after the records is no part of one, even where a record is one byte long.
  if (endMark && (body - 1) % header_.recordLength == 0) --body;
  wholeRecords_ = body / header_.recordLength;
  partialBytes_ = body % header_.recordLength;
  if (endMark && partialBytes_ == 1) partialBytes_ = 0;
  int bit = 0;
  for (size_t i = 0; i < header_.fields.size(); ++i) {
    const FieldDescriptor& field = header_.fields[i];
    bool nullable = variant_->visualFoxPro && (field.flags & kNullable) != 0 && field.type != '0';
    // Only nullable fields use up a bit, in field order: nullable, plain, nullable gives 0, -1, 1.
    nullBits_.push_back(nullable ? bit++ : -1);
    if (variant_->visualFoxPro && field.type == '0') nullFlagsField_ = static_cast<int>(i);
    hasMemoFields_ |= IsMemoField(field, *variant_);
  }
  if (hasMemoFields_) {
    std::string extension = MemoExtension(*variant_);
    memoPath_ = MemoFileOf(path, extension);
    // A missing or unreadable memo file does not fail Open; the reason is kept in memoError_ and
    // the other fields can still be read.
    if (memoPath_.empty()) {
      memoError_ = "its memo file (" + extension + ") is missing";
    } else if (!memo_.Open(memoPath_, variant_->memo, &memoError_)) {
      // memoError_ says why.
    }
  }
  return true;
}

bool TableReader::ReadRecord(int64_t number, std::string* record) {
  if (number < 1 || number > wholeRecords_) return false;
  const auto length = static_cast<size_t>(header_.recordLength);
  if (number < bufferFirst_ || number >= bufferFirst_ + bufferCount_) {
    // Records are read some 64 KB at a time where they are read in order. Out of order (along
    // an index) the records of a table up to 64 MB are read whole at once, a larger one's one
    // by one.
    bool inOrder = number == bufferFirst_ + bufferCount_ || number == 1;
    bool whole = wholeRecords_ * header_.recordLength <= kReadWhole;
    int64_t first = inOrder || !whole ? number : 1;
    int64_t count = inOrder ? std::max<int64_t>(1, kReadAhead / header_.recordLength)
                            : (whole ? wholeRecords_ : 1);
    count = std::min(count, wholeRecords_ - first + 1);
    buffer_.resize(static_cast<size_t>(count) * length);
    // The buffer has just been resized, so the window is emptied first; a failed seek then cannot
    // leave old record numbers pointing at it.
    bufferCount_ = 0;
    int64_t at = header_.headerLength + (first - 1) * header_.recordLength;
    if (std::fseek(file_, static_cast<long>(at), SEEK_SET) != 0) return false;
    bufferFirst_ = first;
    // The division drops a record that was only partly read, and the check below fails if the
    // wanted one was not reached.
    bufferCount_ =
        static_cast<int64_t>(std::fread(buffer_.data(), 1, buffer_.size(), file_) / length);
    if (number >= bufferFirst_ + bufferCount_) return false;
  }
  record->assign(buffer_, static_cast<size_t>(number - bufferFirst_) * length, length);
  return true;
}

std::string TableReader::DeletionFault(const std::string& record) {
  if (record.empty() || record[0] == ' ' || record[0] == '*') return std::string();
  char text[80];
  unsigned char flag = static_cast<unsigned char>(record[0]);
  if (flag >= 32 && flag < 127) {
    std::snprintf(text, sizeof text, "the deletion flag '%c' is neither a blank nor '*'", flag);
  } else {
    std::snprintf(text, sizeof text, "the deletion flag 0x%02X is neither a blank nor '*'", flag);
  }
  return text;
}

bool TableReader::IsNull(size_t i, const std::string& record) const {
  int bit = nullBits_[i];
  if (bit < 0 || nullFlagsField_ < 0) return false;
  const FieldDescriptor& flags = header_.fields[static_cast<size_t>(nullFlagsField_)];
  // A bit beyond the end of the flags field counts as not null. Otherwise bit 9, for instance, is
  // found in byte 1 under mask 0x02.
  if (bit / 8 >= flags.length) return false;
  auto byte = static_cast<unsigned char>(record[static_cast<size_t>(flags.offset + bit / 8)]);
  return (byte >> (bit % 8) & 1) != 0;
}

FieldValue TableReader::Value(size_t i, const std::string& record) {
  const FieldDescriptor& field = header_.fields[i];
  if (IsNull(i, record)) return FieldValue{};
  // The memo pointer is null when no memo file is open.
  MemoSource memos{memo_.IsOpen() ? &memo_ : nullptr, variant_};
  return ReadFieldValue(field, std::string_view(record).substr(field.offset, field.length), memos);
}

}  // namespace tarnwick::tool
