/*
 * Decodes the bytes of one record field into a FieldValue. ReadFieldValue first sends memo types
 * to ReadMemo, which follows a block number into the memo file, and then chooses a reader by type,
 * checking the length of the binary types beforehand. Readers answer through Value for a value or
 * a null and through Fault for bytes that make no sense, so a caller has to look at the fault
 * before trusting the kind. LittleSigned is the shared step under integers, currency, doubles,
 * date-times and binary memo pointers.
 */
#include "table_tools/field_values.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "table_tools/number_text.h"

namespace tarnwick::tool {

namespace {

// Reads from the last byte down, so the result does not depend on the machine's byte order. The
// caller must supply at least `count` bytes, as the index is not checked.
int64_t LittleSigned(std::string_view bytes, size_t count) {
  uint64_t value = 0;
  for (size_t i = count; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[i]);
  // Extends the sign of a short number: FF FF FF FF with count 4 has its top bit set, gets its
  // upper 32 bits filled and becomes -1. Eight bytes need no filling, and a shift by 64 would be
  // undefined.
  if (count < 8 && (value >> (count * 8 - 1)) != 0) value |= ~uint64_t{0} << (count * 8);
  return static_cast<int64_t>(value);
}

bool IsBlank(std::string_view bytes) {
  // The length 2 is given because the set contains a NUL, at which a plain literal would end.
  return bytes.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos;
}

std::string Shown(std::string_view bytes) {
  std::string shown;
  // The unsigned type matters: a signed byte above 127 would be widened to a negative int and
  // printed with more than two hex digits.
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      shown.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

// The bytes in quotes, as messages show a value.
std::string Quoted(std::string_view bytes) {
  std::string text(1, '\'');
  text += Shown(bytes);
  text += '\'';
  return text;
}

// The kind stays kNull, so a fault looks like a null to code that reads the kind alone.
FieldValue Fault(std::string text) {
  FieldValue value;
  value.fault = std::move(text);
  return value;
}

FieldValue Value(ValueKind kind, std::string text) {
  FieldValue value;
  value.kind = kind;
  value.text = std::move(text);
  return value;
}

bool LeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool ValidDate(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes kDays.
  if (month < 1 || month > 12 || day < 1) return false;
  return day <= kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0);
}

FieldValue ReadNumber(std::string_view bytes) {
  std::string number;
  switch (ReadNumberText(bytes, &number)) {
    case NumberForm::kNumber:
      return Value(ValueKind::kNumber, number);
    case NumberForm::kBlank:
    // Overflow is treated like a blank field, as a null with no text, and not as a fault.
    case NumberForm::kOverflow:
      return Value(ValueKind::kNull, "");
    case NumberForm::kNotANumber:
      break;
  }
  return Fault(Quoted(bytes) + " is not a number");
}

FieldValue ReadDate(std::string_view bytes) {
  // The null keeps as many blanks as the field has bytes, with NULs shown as blanks too.
  if (IsBlank(bytes)) return Value(ValueKind::kNull, std::string(bytes.size(), ' '));
  // Has to come before the calendar check, where month 00 would make it a fault.
  if (bytes == "00000000") return Value(ValueKind::kNull, std::string(bytes));
  bool digits =
      bytes.size() == 8 && bytes.find_first_not_of("0123456789") == std::string_view::npos;
  if (digits) {
    int year = std::atoi(std::string(bytes.substr(0, 4)).c_str());
    int month = std::atoi(std::string(bytes.substr(4, 2)).c_str());
    int day = std::atoi(std::string(bytes.substr(6, 2)).c_str());
    if (ValidDate(year, month, day)) return Value(ValueKind::kDate, std::string(bytes));
  }
  return Fault(Quoted(bytes) + " is not a date CCYYMMDD");
}

FieldValue ReadLogical(std::string_view bytes) {
  char c = bytes.empty() ? ' ' : bytes[0];
  std::string stored(1, c == '\0' ? ' ' : c);
  // strchr also finds the terminating NUL of its string, so without the second test a NUL byte
  // would count as true.
  if (std::strchr("TtYy", c) != nullptr && c != 0) return Value(ValueKind::kTrue, stored);
  if (std::strchr("FfNn", c) != nullptr && c != 0) return Value(ValueKind::kFalse, stored);
  if (c == '?' || c == ' ' || c == '\0') return Value(ValueKind::kNull, stored);
  return Fault(Quoted(bytes.substr(0, 1)) + " is not a logical value (T, F, Y, N, ?)");
}

// Visual FoxPro's date and time: a Julian day number and the milliseconds since midnight.
FieldValue ReadDateTime(std::string_view bytes) {
  // The first four bytes are the day and the next four the milliseconds; ReadFieldValue has made
  // sure there are eight.
  int64_t julian = LittleSigned(bytes, 4);
  int64_t millis = LittleSigned(bytes.substr(4), 4);
  if (julian == 0 && millis == 0) return Value(ValueKind::kNull, "");
  // By the arithmetic below the highest day allowed is 9999-12-31, which keeps the year to four
  // digits. Milliseconds must stay below one full day.
  if (julian < 1 || julian > 5373484 || millis < 0 || millis >= 86400000) {
    return Fault("day " + std::to_string(julian) + ", millisecond " + std::to_string(millis) +
                 " is not a date and time");
  }
  // Julian day to Gregorian date (Richards' algorithm).
  int64_t f = julian + 1401 + (((4 * julian + 274277) / 146097) * 3) / 4 - 38;
  // Day 2451545 gives f = 2452959, e = 9811839 and h = 1532, and from these day 1, month 1 and
  // year 2000. All divisions are meant to drop the remainder.
  int64_t e = 4 * f + 3;
  int64_t h = 5 * ((e % 1461) / 4) + 2;
  int64_t day = (h % 153) / 5 + 1;
  int64_t month = (h / 153 + 2) % 12 + 1;
  // The year in this arithmetic starts in March, so January and February belong to the next
  // calendar year: (14 - month) / 12 is 1 for these two months and 0 for the others.
  int64_t year = e / 1461 - 4716 + (14 - month) / 12;
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(millis / 3600000),
                static_cast<long long>(millis / 60000 % 60),
                static_cast<long long>(millis / 1000 % 60));
  std::string shown = text;
  // 3723004 milliseconds show as 01:02:03.004; a whole second gets no fraction.
  if (millis % 1000 != 0) {
    std::snprintf(text, sizeof text, ".%03lld", static_cast<long long>(millis % 1000));
    shown += text;
  }
  return Value(ValueKind::kDateTime, shown);
}

// Currency: a 64-bit count of ten-thousandths.
FieldValue ReadCurrency(std::string_view bytes) {
  int64_t units = LittleSigned(bytes, 8);
  // Negating as unsigned also works for the lowest 64-bit value, whose positive counterpart does
  // not fit int64_t.
  uint64_t magnitude = units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  std::string text = units < 0 ? "-" : "";
  text += std::to_string(magnitude / 10000);
  // Adding 10000 and dropping the first digit keeps the leading zeros: 10305 units leave 305, then
  // "10305", then "0305", so the text is 1.0305. The loop below cuts trailing zeros, so 25000
  // units give 2.5.
  std::string fraction = std::to_string(magnitude % 10000 + 10000).substr(1);
  while (!fraction.empty() && fraction.back() == '0')
    fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return Value(ValueKind::kNumber, text);
}

FieldValue ReadDouble(std::string_view bytes) {
  uint64_t bits = static_cast<uint64_t>(LittleSigned(bytes, 8));
  double value;
  // Copies the bit pattern instead of converting the integer's value; a pointer cast would break
  // the aliasing rules.
  std::memcpy(&value, &bits, sizeof value);
  std::string text = RealText(value);
  if (text.empty()) return Value(ValueKind::kNull, "");
  return Value(ValueKind::kNumber, text);
}

FieldValue ReadMemo(const FieldDescriptor& field, std::string_view bytes, const MemoSource& memos) {
  int64_t block = 0;
  // A field of four bytes holds the block number in binary; any other length holds it as decimal
  // digits.
  if (field.length == 4) {
    block = LittleSigned(bytes, 4);
  } else {
    std::string number;
    NumberForm form = ReadNumberText(bytes, &number);
    if (form == NumberForm::kBlank) return Value(ValueKind::kText, "");
    if (form != NumberForm::kNumber ||
        number.find_first_not_of("0123456789") != std::string::npos) {
      return Fault("the memo pointer " + Quoted(bytes) + " is not a block number");
    }
    // A longer number becomes -1 and meets the fault below, so atoll never gets a number beyond
    // its range.
    block = number.size() > 12 ? -1 : std::atoll(number.c_str());
  }
  // Comes before the test for the file, so a record without a memo reads as empty text even when
  // the memo file is missing.
  if (block == 0) return Value(ValueKind::kText, "");
  if (block < 0) return Fault("the memo pointer " + Quoted(bytes) + " is not a block number");
  if (memos.file == nullptr || !memos.file->IsOpen()) return Fault("the memo file is missing");
  FieldValue value;
  value.kind = ValueKind::kText;
  // Read fills the text and the fault directly; clearing the text on failure keeps a partial memo
  // from being shown.
  if (!memos.file->Read(block, &value.text, &value.fault)) value.text.clear();
  return value;
}

}  // namespace

bool IsHiddenField(const FieldDescriptor& field) {
  return field.type == '0';
}

bool IsMemoField(const FieldDescriptor& field, const TableVariant& variant) {
  switch (field.type) {
    case 'M':
    case 'G':
    case 'P':
      return true;
    case 'B':
      // Type B is a memo in some variants and an 8-byte double in Visual FoxPro, where
      // ReadFieldValue goes on to ReadDouble.
      return !variant.visualFoxPro;
    default:
      return false;
  }
}

FieldValue ReadFieldValue(const FieldDescriptor& field, std::string_view bytes,
                          const MemoSource& memos) {
  // memos.variant must be set for every field, memo or not; memos.file may be null.
  const TableVariant& variant = *memos.variant;
  if (IsMemoField(field, variant)) return ReadMemo(field, bytes, memos);
  switch (field.type) {
    case 'N':
    case 'F':
      return ReadNumber(bytes);
    case 'D':
      return ReadDate(bytes);
    case 'L':
      return ReadLogical(bytes);
    case 'I':
      // A wrong length leaves the switch for the fault at the end, which also keeps LittleSigned
      // from reading past the bytes.
      if (bytes.size() != 4) break;
      return Value(ValueKind::kNumber, std::to_string(LittleSigned(bytes, 4)));
    case 'Y':
      if (bytes.size() != 8) break;
      return ReadCurrency(bytes);
    case 'T':
      if (bytes.size() != 8) break;
      return ReadDateTime(bytes);
    case 'B':
      if (bytes.size() != 8) break;
      return ReadDouble(bytes);
    default: {
      // Character fields, and types the reader does not know: the text without its padding.
      size_t end = bytes.find_last_not_of(std::string_view(" \0", 2));
      return Value(ValueKind::kText,
                   std::string(end == std::string_view::npos ? bytes.substr(0, 0)
                                                             : bytes.substr(0, end + 1)));
    }
  }
  return Fault("length " + std::to_string(field.length) + " does not suit type " + field.type);
}

}  // namespace tarnwick::tool
