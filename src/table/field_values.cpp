/*
 * Turns a text into the exact bytes of one field of a record image, or refuses it.
 * StoreStrictValue picks the rule by field type; numbers and dates pass through FormatNumber and
 * DateText, which build their result in a local buffer. The record is written only once the value
 * has been accepted, so a refusal leaves the field as it was. Texts are taken by length and need
 * no terminating NUL.
 */
#include "table/field_values.h"

#include <cstring>

#include "util/date.h"
#include "util/error_code.h"

namespace tarnwick {

namespace {

// An empty text counts as blank, so length 0 clears an N, F, D or L field.
bool IsBlank(const char* text, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal number rounded to `decimals` and right-aligned in `width` bytes at `out`. False when
// the text is not a number or the result needs more than `width` bytes.
bool FormatNumber(const char* text, int32_t length, int32_t width, int32_t decimals, char* out) {
  int32_t at = 0;
  while (at < length && text[at] == ' ')
    ++at;
  int32_t end = length;
  while (end > at && text[end - 1] == ' ')
    --end;
  bool negative = false;
  if (at < end && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // The digits of the whole part and of the fraction, as given.
  const int32_t wholeStart = at;
  while (at < end && IsDigit(text[at]))
    ++at;
  const int32_t wholeEnd = at;
  int32_t fractionStart = at;
  int32_t fractionEnd = at;
  if (at < end && text[at] == '.') {
    fractionStart = ++at;
    while (at < end && IsDigit(text[at]))
      ++at;
    fractionEnd = at;
  }
  // Anything left over refuses the text, such as "1e5" or "- 5", and so does a lone sign or point
  // without digits.
  if (at != end || (wholeEnd == wholeStart && fractionEnd == fractionStart)) return false;
  // Digits of the result: the whole part without its leading zeros, then `decimals` fraction
  // digits, rounded on the first digit dropped.
  constexpr int32_t kMaxDigits = 256;
  char digits[kMaxDigits + 2];
  int32_t count = 0;
  int32_t first = wholeStart;
  // Stops before the last whole digit, so "000" keeps one zero.
  while (first < wholeEnd - 1 && text[first] == '0')
    ++first;
  if (wholeEnd - first + decimals > kMaxDigits) return false;
  digits[count++] = '0';  // room for a carry
  for (int32_t i = first; i < wholeEnd; ++i)
    digits[count++] = text[i];
  if (wholeEnd == wholeStart) digits[count++] = '0';
  for (int32_t i = 0; i < decimals; ++i) {
    const int32_t from = fractionStart + i;
    digits[count++] = from < fractionEnd ? text[from] : '0';
  }
  const int32_t dropped = fractionStart + decimals;
  // Rounding works on the digits without their sign, so -2.5 to no decimals gives -3. With one
  // decimal, 9.96 is held as 099; the dropped 6 carries through both nines to give 100, written as
  // 10.0. The leading '0' always stops the carry.
  if (dropped < fractionEnd && text[dropped] >= '5') {
    int32_t i = count - 1;
    while (digits[i] == '9') {
      digits[i--] = '0';
    }
    ++digits[i];
  }
  int32_t lead = digits[0] == '0' ? 1 : 0;
  const int32_t wholeDigits = count - decimals - lead;
  bool zero = true;
  for (int32_t i = lead; i < count; ++i) {
    if (digits[i] != '0') zero = false;
  }
  char result[kMaxDigits + 4];
  int32_t size = 0;
  // A value that rounds to zero loses its minus: -0.04 with one decimal becomes 0.0.
  if (negative && !zero) result[size++] = '-';
  std::memcpy(result + size, digits + lead, static_cast<size_t>(wholeDigits));
  size += wholeDigits;
  if (decimals > 0) {
    result[size++] = '.';
    std::memcpy(result + size, digits + count - decimals, static_cast<size_t>(decimals));
    size += decimals;
  }
  if (size > width) return false;
  std::memset(out, ' ', static_cast<size_t>(width - size));
  std::memcpy(out + (width - size), result, static_cast<size_t>(size));
  return true;
}

// YYYYMMDD of an existing day from the 8- or 10-character forms. False otherwise.
bool DateText(const char* text, int32_t length, char* out) {
  if (length == 10) {
    if (text[4] != '-' || text[7] != '-') return false;
    std::memcpy(out, text, 4);
    std::memcpy(out + 4, text + 5, 2);
    std::memcpy(out + 6, text + 8, 2);
  } else if (length == 8) {
    std::memcpy(out, text, 8);
  } else {
    return false;
  }
  // The 8-character form was copied unchecked, so its digits are verified here for both forms.
  for (int i = 0; i < 8; ++i) {
    if (!IsDigit(out[i])) return false;
  }
  char terminated[9];
  std::memcpy(terminated, out, 8);
  terminated[8] = 0;
  double day = 0;
  return DateToDayNumber(terminated, &day) == 0;
}

}  // namespace

int16_t StoreStrictValue(const FieldDescriptor& field, char* record, const char* text,
                         int32_t length) noexcept {
  char* bytes = record + field.offset;
  const int32_t width = field.length;
  switch (field.type) {
    case 'C':
      // Trailing blanks count towards the length: "AB  " is refused by a field of 3.
      if (length > width) return kValueDoesNotFit;
      std::memcpy(bytes, text, static_cast<size_t>(length));
      std::memset(bytes + length, ' ', static_cast<size_t>(width - length));
      return kSuccess;
    case 'N':
    case 'F': {
      if (IsBlank(text, length)) {
        std::memset(bytes, ' ', static_cast<size_t>(width));
        return kSuccess;
      }
      char formatted[256];
      // The width is tested first because FormatNumber fills `width` bytes of the 256-byte buffer.
      if (width > 255 || !FormatNumber(text, length, width, field.decimals, formatted)) {
        return kValueDoesNotFit;
      }
      std::memcpy(bytes, formatted, static_cast<size_t>(width));
      return kSuccess;
    }
    case 'D': {
      if (IsBlank(text, length)) {
        std::memset(bytes, ' ', static_cast<size_t>(width));
        return kSuccess;
      }
      // DateText may fill this before it refuses, hence not the record directly.
      char day[8];
      if (width != 8 || !DateText(text, length, day)) return kValueDoesNotFit;
      std::memcpy(bytes, day, 8);
      return kSuccess;
    }
    case 'L': {
      if (IsBlank(text, length) || (length == 1 && text[0] == '?')) {
        // A single character is kept as given, '?' or a blank; blanks of another length store one
        // blank.
        bytes[0] = length == 1 ? text[0] : ' ';
        return kSuccess;
      }
      // The zero byte needs its own test: strchr would find it as the string's terminator and 'F'
      // would be stored.
      if (length != 1 || text[0] == 0 || std::strchr("TtYyFfNn", text[0]) == nullptr) {
        return kValueDoesNotFit;
      }
      bytes[0] = std::strchr("TtYy", text[0]) != nullptr ? 'T' : 'F';
      return kSuccess;
    }
    default:
      return kValueDoesNotFit;
  }
}

}  // namespace tarnwick
