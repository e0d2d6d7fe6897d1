#include "util/date.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace tarnwick {
namespace {

constexpr double kUntouched = -42.0;

struct DateCase {
  const char* text;  // exactly eight characters
  int16_t status;
  double dayNumber;  // kUntouched when nothing may be stored
};

TEST(DateToDayNumber, ReadsDateTexts) {
  const DateCase cases[] = {
      {"20000101", 0, 2451545},          {"00010101", 0, 1721426},
      {"19991231", 0, 2451544},          {"19700101", 0, 2440588},
      {"20000229", 0, 2451604},  // 2000 is a leap year
      {"20240301", 0, 2460371},          {"99991231", 0, 5373484},
      {" 1971231", 0, 1793378},      // a blank for the first digit: year 197, 31 December
      {"19000229", -1, kUntouched},  // 1900 is not
      {"19971301", -1, kUntouched},      {"19970431", -1, kUntouched},
      {"19970100", -1, kUntouched},      {"19970001", -1, kUntouched},
      {"-0010101", -1, kUntouched},  // negative year
      {"1997AB01", -1, kUntouched},  // letters where the month's digits are due
      {"        ", -2, kBlankDayNumber},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.text);
    double dayNumber = kUntouched;
    // A buffer without a NUL after the eight characters.
    char text[8];
    std::memcpy(text, c.text, 8);
    EXPECT_EQ(DateToDayNumber(text, &dayNumber), c.status);
    EXPECT_EQ(dayNumber, c.dayNumber);
  }
}

TEST(DateToDayNumber, OnlyEightBlanksAreTheBlankDate) {
  double dayNumber = 0;
  // Year 0 with a valid month and day is a date, not the blank date.
  EXPECT_EQ(DateToDayNumber("00000101", &dayNumber), 0);
  EXPECT_EQ(DateToDayNumber("    0101", &dayNumber), 0);
  EXPECT_EQ(DateToDayNumber("       1", &dayNumber), -1);
}

// Walks every day from year 0 to 2100 and checks that each date is exactly one more than the
// day before it, across month, year and century ends.
TEST(DateToDayNumber, ConsecutiveDatesDifferByOne) {
  double previous = 0;
  bool first = true;
  for (int year = 0; year <= 2100; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 31; ++day) {
        char text[16];
        std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
        double dayNumber = 0;
        if (DateToDayNumber(text, &dayNumber) != 0) continue;
        if (!first) {
          ASSERT_EQ(dayNumber, previous + 1) << text;
        }
        previous = dayNumber;
        first = false;
      }
    }
  }
}

TEST(DayOfYear, CountsFromFirstJanuary) {
  struct Case {
    int16_t year, month, day, expected;
  };
  const Case cases[] = {
      {1997, 1, 1, 1},   {1997, 12, 31, 365}, {2000, 12, 31, 366}, {2000, 3, 1, 61},
      {1900, 3, 1, 60},  {0, 2, 29, 60},      {1900, 2, 29, -1},   {1997, 4, 31, -1},
      {1997, 0, 1, -1},  {1997, 13, 1, -1},   {1997, 1, 0, -1},    {-1, 1, 1, -1},
      {1997, 1, -5, -1}, {2004, 2, 29, 60},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayOfYear(c.year, c.month, c.day), c.expected)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(DaysBeforeYear, CountsLeapYears) {
  EXPECT_EQ(DaysBeforeYear(1), 0);
  EXPECT_EQ(DaysBeforeYear(2), 365);
  EXPECT_EQ(DaysBeforeYear(5), 4 * 365 + 1);
  EXPECT_EQ(DaysBeforeYear(2000), 730119);
  // Year 0 is a leap year of 366 days, so that 31 December 0 and 1 January 1 stay one day apart.
  EXPECT_EQ(DaysBeforeYear(0), -366);
}

TEST(DateClock, TodayAndNowHaveTheirForms) {
  char today[9] = {};
  char now[9] = {};
  TodayText(today);
  NowTimeText(now);
  double dayNumber = 0;
  EXPECT_EQ(DateToDayNumber(today, &dayNumber), 0) << today;
  ASSERT_EQ(std::strlen(now), 8u);
  EXPECT_EQ(now[2], ':');
  EXPECT_EQ(now[5], ':');
  for (int i : {0, 1, 3, 4, 6, 7})
    EXPECT_TRUE(now[i] >= '0' && now[i] <= '9') << now;
}

// Today's text is kept for a second of the clock; it is always the local date of the moment
// (taken on either side of the call, which may straddle midnight).
TEST(DateClock, TodayIsTheLocalDate) {
  auto localDate = [] {
    std::time_t seconds = std::time(nullptr);
    std::tm now{};
    localtime_r(&seconds, &now);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday);
    return std::string(text);
  };
  for (int i = 0; i < 3; ++i) {
    const std::string before = localDate();
    char today[9] = {};
    TodayText(today);
    const std::string after = localDate();
    EXPECT_TRUE(today == before || today == after) << today;
  }
}

}  // namespace
}  // namespace tarnwick
