#include "util/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tarnwick {

namespace {

// Longest field text that FieldTextToReal / FieldTextToInt look at.
constexpr int32_t kRealFieldChars = 49;
constexpr int32_t kIntFieldChars = 127;
// RealToFixedText writes at most this many characters.
constexpr int32_t kMaxFixedWidth = kFixedTextSize - 1;
constexpr int16_t kMaxFixedDecimals = 15;
// "%f" of the largest double: 309 integer digits, a sign, a point and six decimals.
constexpr int kNumberTextRoom = 400;
// Below this a double still holds value * 10 + digit exactly enough that further fraction
// digits improve the result; beyond it they are below the real's precision and are skipped,
// which keeps the divisor finite for any length of text.
constexpr double kSignificantLimit = 1.0E18;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The end of the number part of `text` after trailing zeros of the fraction are dropped
// ("12.50" ends after the "5", "1.0" before the point). Zeros of a whole number stay ("1200"),
// and zeros followed by anything else are not trailing.
size_t TrimmedEnd(const char* text, size_t length) {
  if (length == 0) return 0;
  size_t q = length - 1;
  while (text[q] == '0' && q > 0) {
    if (text[q - 1] == '.') return q - 1;
    --q;
  }
  if (std::memchr(text, '.', q) != nullptr) return q + 1;
  return length;
}

// A minus sign before digits that are all zero ("-0.000000", "-0.00") is dropped: a value
// that shows as zero is shown without a sign.
int32_t DropMinusZero(char* text, int32_t length) {
  if (length < 2 || text[0] != '-') return length;
  for (int32_t i = 1; i < length; ++i) {
    if (text[i] != '0' && text[i] != '.') return length;
  }
  std::memmove(text, text + 1, static_cast<size_t>(length));  // the NUL moves too
  return length - 1;
}

// Below this magnitude value * 10^6 rounds to an integer that a double holds exactly.
constexpr double kSixDecimalsLimit = 9.0E9;
constexpr double kMillion = 1.0E6;
// How far from the nearest integer value * 10^6 may lie for that integer to be beyond doubt
// the six-decimal rounding of value (the exact halfway point is 0.5).
constexpr double kClearlyNotHalfway = 0.4375;

// "%f" without printf for the numbers that fields and sums hold: the six-decimal text of value
// is its nearest integer N to value * 10^6, written with a point before the last six digits.
// fma gives value * 10^6 - N with a single rounding, which cannot carry a distance of 0.5 or
// more below kClearlyNotHalfway: whenever the path answers, N is the correct rounding and no
// halfway case is involved, so the text is the one printf makes. Large values and
// near-halfway ones are left to printf. A negative value that rounds to 0 comes out as
// "0.000000", which DropMinusZero would make of printf's "-0.000000" anyway.
// False for the values left to printf; otherwise N (as a real, held exactly) in `nearest`.
bool ScaledBySixDecimals(double value, double* nearest) {
  if (!(std::fabs(value) < kSixDecimalsLimit)) return false;
  *nearest = std::nearbyint(value * kMillion);
  return std::fabs(std::fma(value, kMillion, -*nearest)) < kClearlyNotHalfway;
}

bool FormatSixDecimals(double value, char* out, int32_t* length) {
  double nearest = 0.0;
  if (!ScaledBySixDecimals(value, &nearest)) return false;
  const auto scaled = static_cast<int64_t>(nearest);
  uint64_t magnitude = scaled < 0 ? static_cast<uint64_t>(-scaled) : static_cast<uint64_t>(scaled);
  char digits[24];
  int count = 0;
  for (int k = 0; k < 7 || magnitude != 0; ++k) {  // six decimals and at least one unit
    digits[count++] = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  }
  int32_t n = 0;
  if (scaled < 0) out[n++] = '-';
  while (count > 6)
    out[n++] = digits[--count];
  out[n++] = '.';
  while (count > 0)
    out[n++] = digits[--count];
  out[n] = 0;
  *length = n;
  return true;
}

// The number text form of `value` into `out` (kNumberTextRoom bytes); its length.
int32_t FormatNumberText(double value, char* out) {
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 4);  // never "-nan"
    return 3;
  }
  int32_t length = 0;
  if (FormatSixDecimals(value, out, &length)) return length;
  int n = std::snprintf(out, kNumberTextRoom, "%f", value);
  if (n < 0 || n >= kNumberTextRoom) {  // cannot happen for a double; stay safe regardless
    out[0] = 0;
    return 0;
  }
  return DropMinusZero(out, n);
}

}  // namespace

double TextToReal(const char* text) noexcept {
  // The trailing-zero rule only chooses where the number ends, so the text itself is never
  // changed and there is no limit on its length.
  size_t end = TrimmedEnd(text, std::strlen(text));
  size_t i = 0;
  while (i < end && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t'))
    ++i;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  double value = 0.0;
  for (; i < end && IsDigit(text[i]); ++i)
    value = value * 10.0 + (text[i] - '0');
  // The divisor is a real, not a 32-bit count: fractions of ten or more digits
  // ("0.1234567891234") must not overflow it.
  double divisor = 1.0;
  if (i < end && text[i] == '.') {
    for (++i; i < end && IsDigit(text[i]); ++i) {
      if (value >= kSignificantLimit) continue;
      value = value * 10.0 + (text[i] - '0');
      divisor *= 10.0;
    }
  }
  double result = value / divisor;
  return negative ? -result : result;
}

double FieldTextToReal(const char* text, int32_t length) noexcept {
  char copy[kRealFieldChars + 1];
  size_t count =
      length <= 0 ? 0 : static_cast<size_t>(length < kRealFieldChars ? length : kRealFieldChars);
  std::memcpy(copy, text, count);
  copy[count] = 0;
  return TextToReal(copy);
}

int32_t FieldTextToInt(const char* text, int32_t length) noexcept {
  int32_t end = length < kIntFieldChars ? length : kIntFieldChars;
  int32_t i = 0;
  // The text ends at its first NUL as well as after `end` characters.
  while (i < end && text[i] != 0 && std::strchr(" \t\n\v\f\r", text[i]) != nullptr)
    ++i;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps modulo 2^32 without undefined behaviour.
  uint32_t value = 0;
  for (; i < end && IsDigit(text[i]); ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

void IntToFixedText(int32_t value, char* destination, int16_t width) noexcept {
  const int32_t w = width < 0 ? -static_cast<int32_t>(width) : width;
  if (w == 0) return;
  // The magnitude as unsigned, so that the most negative value has one too.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char digits[10];
  int32_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  if (count > w || (value < 0 && (width < 0 || count == w))) {
    // Too many digits, no room for the sign, or a sign that a zero-filled field cannot take.
    std::memset(destination, '*', static_cast<size_t>(w));
    return;
  }
  const char fill = width > 0 ? ' ' : '0';
  int32_t first = w - count;  // position of the first digit
  std::memset(destination, fill, static_cast<size_t>(first));
  for (int32_t k = 0; k < count; ++k)
    destination[w - 1 - k] = digits[k];
  if (value < 0) destination[first - 1] = '-';
}

const char* RealToFixedText(double value, int16_t width, int16_t decimals, char* out) noexcept {
  int32_t w = width < 0 ? -static_cast<int32_t>(width) : width;
  if (w > kMaxFixedWidth) w = kMaxFixedWidth;
  int32_t d = decimals;
  if (d <= 0) d = 0;
  if (d > kMaxFixedDecimals) d = kMaxFixedDecimals;
  if (d > w) d = w - 2;
  if (d < 0) d = 0;

  char text[kNumberTextRoom];
  int32_t length = 0;
  if (std::isfinite(value)) {
    length = FormatNumberText(value, text);
    // Cut after d fraction digits (the form has six, so a larger d keeps all six); with no
    // decimals the point goes too. Cutting never rounds.
    const char* point =
        static_cast<const char*>(std::memchr(text, '.', static_cast<size_t>(length)));
    if (point != nullptr) {
      int32_t pointAt = static_cast<int32_t>(point - text);
      int32_t keep = d == 0 ? pointAt : pointAt + 1 + d;
      if (keep < length) length = keep;
      text[length] = 0;
      length = DropMinusZero(text, length);
    }
  } else {
    // Infinity or NaN fits no width: the field gets asterisks.
    length = w + 1;
  }

  if (length > w) {
    std::memset(out, '*', static_cast<size_t>(w));
  } else {
    std::memset(out, ' ', static_cast<size_t>(w - length));
    std::memcpy(out + (w - length), text, static_cast<size_t>(length));
  }
  out[w] = 0;
  return out;
}

double RealThroughNumberText(double value) noexcept {
  // The six-decimal text of N is read back digit by digit into N itself (below 2^53, so held
  // exactly; dropping trailing zeros divides number and divisor alike) and divided by a power
  // of ten once: the correctly rounded N / 10^6, which is what dividing here gives too. Its
  // text carries no sign when N is 0, so neither does the real read from it.
  double nearest = 0.0;
  if (ScaledBySixDecimals(value, &nearest)) return nearest == 0.0 ? 0.0 : nearest / kMillion;
  char text[kNumberTextRoom];
  FormatNumberText(value, text);
  return TextToReal(text);
}

int32_t RealToNumberText(double value, char* out, int32_t size) noexcept {
  char text[kNumberTextRoom];
  int32_t length = FormatNumberText(value, text);
  if (size <= 0 || length + 1 > size) {
    if (size > 0) out[0] = 0;
    return -1;
  }
  std::memcpy(out, text, static_cast<size_t>(length) + 1);
  return length;
}

}  // namespace tarnwick
