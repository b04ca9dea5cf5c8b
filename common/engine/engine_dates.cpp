// Day numbers: day 1 is 1 January of year 1 in the Gregorian calendar
// carried backwards, so a day number counts the days since 31 December of
// year 0. The conversions work in 400-year eras of 146097 days, counted from
// 1 March so that the leap day ends a year.

#include "common/engine/engine.h"
#include "common/engine/engine_fields.h"

namespace gophertab {

namespace {

// Day number of 1 March of year 0.
constexpr int32_t kFirstMarchOfYearZero = -305;

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

EngineResult DecodeDate(int32_t date, int16_t* month, int16_t* day,
                        int16_t* year) {
  *month = *day = *year = 0;
  if (date < 1 || date > kLastDayNumber) return kInvalidDate;
  const int32_t days = date - kFirstMarchOfYearZero;
  const int32_t era = days / 146097;
  const int32_t day_of_era = days % 146097;
  const int32_t year_of_era = (day_of_era - day_of_era / 1460 +
                               day_of_era / 36524 - day_of_era / 146096) /
                              365;
  const int32_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int32_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 is March.
  *day = static_cast<int16_t>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  *month = static_cast<int16_t>(shifted_month < 10 ? shifted_month + 3
                                                   : shifted_month - 9);
  *year = static_cast<int16_t>(year_of_era + era * 400 + (*month <= 2 ? 1 : 0));
  return kSuccess;
}

EngineResult EncodeDate(int16_t month, int16_t day, int16_t year,
                        int32_t* date) {
  *date = 0;
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(month, year)) {
    return kInvalidDate;
  }
  const int32_t march_year = month <= 2 ? year - 1 : year;
  const int32_t era = march_year / 400;
  const int32_t year_of_era = march_year % 400;
  const int32_t day_of_year =
      (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int32_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  *date = era * 146097 + day_of_era + kFirstMarchOfYearZero;
  return kSuccess;
}

}  // namespace gophertab
