#include "util/date.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "util/number_text.h"

namespace tarnwick {

namespace {

// Julian day number of 31 December of year 0 (proleptic Gregorian): 1 January of year 1 is
// this plus one.
constexpr int32_t kDayNumberBeforeYearOne = 1721425;
constexpr int16_t kDateStatusValid = 0;
constexpr int16_t kDateStatusInvalid = -1;
constexpr int16_t kDateStatusBlank = -2;
constexpr int16_t kNoDay = -1;

// Days before each month of a common year; entry m + 1 minus entry m is the length of month m.
constexpr int16_t kDaysBeforeMonth[14] = {0,   0,   31,  59,  90,  120, 151,
                                          181, 212, 243, 273, 304, 334, 365};

bool IsLeapYear(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Whole-number division rounded toward minus infinity: the year count before year 0 is -1,
// and -1 / 4 must count the leap year 0 (a truncating division would not).
int32_t FloorDiv(int32_t a, int32_t b) {
  int32_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

bool AllBlanks(const char* text, int n) {
  for (int i = 0; i < n; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

}  // namespace

int16_t DayOfYear(int16_t year, int16_t month, int16_t day) noexcept {
  if (year < 0 || month < 1 || month > 12 || day < 1) return kNoDay;
  const bool leap = IsLeapYear(year);
  int32_t monthDays = kDaysBeforeMonth[month + 1] - kDaysBeforeMonth[month];
  if (month == 2 && leap) ++monthDays;
  if (day > monthDays) return kNoDay;
  int32_t result = kDaysBeforeMonth[month] + day;
  if (month > 2 && leap) ++result;
  return static_cast<int16_t>(result);
}

int32_t DaysBeforeYear(int16_t year) noexcept {
  const int32_t b = static_cast<int32_t>(year) - 1;
  return b * 365 + FloorDiv(b, 4) - FloorDiv(b, 100) + FloorDiv(b, 400);
}

int16_t DateToDayNumber(const char* text, double* dayNumber) noexcept {
  // Each part goes through the field reader: leading blanks and a sign are accepted and the
  // first non-digit ends the part (" 1971231" is the year 197).
  const int32_t year = FieldTextToInt(text, 4);
  if (year == 0 && AllBlanks(text, 8)) {
    *dayNumber = kBlankDayNumber;
    return kDateStatusBlank;
  }
  const int32_t month = FieldTextToInt(text + 4, 2);
  const int32_t day = FieldTextToInt(text + 6, 2);
  // Four characters and two characters hold no number outside the 16-bit range.
  const int16_t d =
      DayOfYear(static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day));
  if (d < 1) return kDateStatusInvalid;
  *dayNumber =
      static_cast<double>(d + DaysBeforeYear(static_cast<int16_t>(year)) + kDayNumberBeforeYearOne);
  return kDateStatusValid;
}

namespace {

bool LocalNow(std::tm* now) {
  std::time_t seconds = std::time(nullptr);
  return seconds != static_cast<std::time_t>(-1) && localtime_r(&seconds, now) != nullptr;
}

}  // namespace

namespace {

void FormatToday(std::time_t seconds, char* out8) {
  std::tm now{};
  char text[32];
  // Outside the four-digit years the date cannot be written; the blank date stands for it.
  if (seconds == static_cast<std::time_t>(-1) || localtime_r(&seconds, &now) == nullptr ||
      now.tm_year + 1900 < 0 || now.tm_year + 1900 > 9999) {
    std::memset(out8, ' ', 8);
    return;
  }
  std::snprintf(text, sizeof text, "%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
  std::memcpy(out8, text, 8);
}

}  // namespace

void TodayText(char* out8) noexcept {
  // Every record write stamps the header with today's date: the text is made once per second
  // of the clock rather than once per write (the same second gives the same date).
  static std::time_t cachedSecond = static_cast<std::time_t>(-1);
  static char cachedText[8];
  const std::time_t seconds = std::time(nullptr);
  if (seconds == static_cast<std::time_t>(-1) || seconds != cachedSecond) {
    FormatToday(seconds, cachedText);
    cachedSecond = seconds;
  }
  std::memcpy(out8, cachedText, 8);
}

void NowTimeText(char* out8) noexcept {
  std::tm now{};
  char text[32];
  if (!LocalNow(&now)) {
    std::memcpy(out8, "00:00:00", 8);
    return;
  }
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
  std::memcpy(out8, text, 8);
}

}  // namespace tarnwick
