/*
 * Brings the text of a number field into a single JSON form and writes doubles in that same form.
 * ReadNumberText trims the padding, sorts out blank and star-filled fields, then scans sign,
 * digits, fraction and exponent in order. It touches *number only after the whole text has
 * matched, so the other results leave it as it was. RealText sends its own output through
 * ReadNumberText.
 */
#include "table_tools/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarnwick::tool {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Blanks and the NUL bytes some programs pad with.
bool IsPad(char c) {
  return c == ' ' || c == '\0';
}

}  // namespace

NumberForm ReadNumberText(std::string_view stored, std::string* number) {
  size_t first = 0, last = stored.size();
  while (first < last && IsPad(stored[first]))
    ++first;
  while (last > first && IsPad(stored[last - 1]))
    --last;
  std::string_view text = stored.substr(first, last - first);
  if (text.empty()) return NumberForm::kBlank;
  if (text.find_first_not_of('*') == std::string_view::npos) return NumberForm::kOverflow;
  size_t i = 0;
  bool negative = false;
  // The index moves past either sign, but only a minus is remembered.
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  size_t intStart = i;
  while (i < text.size() && IsDigit(text[i]))
    ++i;
  std::string_view whole = text.substr(intStart, i - intStart);
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    size_t fracStart = ++i;
    while (i < text.size() && IsDigit(text[i]))
      ++i;
    fraction = text.substr(fracStart, i - fracStart);
  }
  // One side of the point is enough, so ".5" and "5." pass, while "." or a lone "-" does not.
  if (whole.empty() && fraction.empty()) return NumberForm::kNotANumber;
  std::string exponent;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    exponent = "E";
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent.push_back(text[i++]);
    size_t expStart = i;
    while (i < text.size() && IsDigit(text[i]))
      ++i;
    if (i == expStart) return NumberForm::kNotANumber;
    exponent.append(text.substr(expStart, i - expStart));
  }
  if (i != text.size()) return NumberForm::kNotANumber;
  // Stops at the last digit, so "000" becomes "0". Zeros at the end of the fraction stay:
  // "-007.50" gives "-7.50".
  while (whole.size() > 1 && whole[0] == '0')
    whole.remove_prefix(1);
  number->clear();
  if (negative) number->push_back('-');
  number->append(whole.empty() ? std::string_view("0") : whole);
  if (!fraction.empty()) {
    number->push_back('.');
    number->append(fraction);
  }
  number->append(exponent);
  return NumberForm::kNumber;
}

std::string RealText(double value) {
  if (!std::isfinite(value)) return std::string();
  char text[40];
  // 17 digits bring back any double, but fewer often do: 0.1 is settled at 15, while 0.1 + 0.2
  // needs all 17.
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  std::string number;
  return ReadNumberText(text, &number) == NumberForm::kNumber ? number : std::string(text);
}

}  // namespace tarnwick::tool
