// Date texts (CCYYMMDD, eight blanks for the blank date) and day numbers (the Julian day
// number in the proleptic Gregorian calendar as a double; 1.0E100 for the blank date so that
// blank dates sort after every real date).
#pragma once

#include <cstdint>

namespace tarnwick {

inline constexpr double kBlankDayNumber = 1.0E100;

// 0 valid date (day number stored); -1 not a valid date (nothing stored); -2 blank date
// (1.0E100 stored). Reads exactly eight characters; no NUL needed.
int16_t DateToDayNumber(const char* text, double* dayNumber) noexcept;
// Day of the year 1..366, or -1 when the three do not make a date.
int16_t DayOfYear(int16_t year, int16_t month, int16_t day) noexcept;
// Days from 1 January of year 1 to 1 January of `year`.
int32_t DaysBeforeYear(int16_t year) noexcept;

// Today's local date as CCYYMMDD into eight characters (no NUL), and the time as HH:MM:SS.
void TodayText(char* out8) noexcept;
void NowTimeText(char* out8) noexcept;

}  // namespace tarnwick
