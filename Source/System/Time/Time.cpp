#include "System/Time/Time.h"

namespace Time {

namespace {

constexpr i64 kSecondsPerDay = 86400;
constexpr i64 kDaysPerEra = 146097;  // 400 Gregorian years
constexpr i64 kUnixDaysAt2000 = kUnixSecondsAt2000 / kSecondsPerDay;
constexpr i64 kUnixEpochWeekday = 4;  // 1970-01-01 was a Thursday

// Division that rounds toward minus infinity: the times before 1970 (and 2000) must land
// in the second, and day, that contains them, not the next one up.
i64 FloorDiv(i64 a, i64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// Without a multiplication, which would overflow at the ends of the NanoTime range.
i64 FloorMod(i64 a, i64 b) {
  const i64 remainder = a % b;
  return (remainder != 0 && ((remainder < 0) != (b < 0))) ? remainder + b : remainder;
}

// Days since 1970-01-01 of a proleptic Gregorian date; month 1 to 12, any day.
i64 DaysFromCivil(i64 year, i64 month, i64 day) {
  year -= month <= 2;
  const i64 era = FloorDiv(year, 400);
  const i64 yearOfEra = year - era * 400;
  const i64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const i64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * kDaysPerEra + dayOfEra - 719468;
}

void CivilFromDays(i64 days, i64* year, i32* month, i32* day) {
  days += 719468;
  const i64 era = FloorDiv(days, kDaysPerEra);
  const i64 dayOfEra = days - era * kDaysPerEra;
  const i64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const i64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const i64 shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
  *day = static_cast<i32>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  *month = static_cast<i32>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  *year = yearOfEra + era * 400 + (*month <= 2);
}

}  // namespace

void ToDate(NanoTime time, Date* out) {
  // Split before moving to the Unix epoch: adding the offset first overflows for the
  // times after 2262 that a NanoTime can still hold.
  const i64 seconds = FloorDiv(time, kNanosecondsPerSecond);
  const i64 days = FloorDiv(seconds, kSecondsPerDay) + kUnixDaysAt2000;
  const i64 secondOfDay = FloorMod(seconds, kSecondsPerDay);
  i64 year = 0;
  CivilFromDays(days, &year, &out->month, &out->day);
  out->year = static_cast<i32>(year);
  out->hour = static_cast<i32>(secondOfDay / 3600);
  out->minute = static_cast<i32>(secondOfDay / 60 % 60);
  out->second = static_cast<i32>(secondOfDay % 60);
  out->nanoseconds = static_cast<i32>(FloorMod(time, kNanosecondsPerSecond));
  out->weekday = static_cast<i32>(FloorMod(days + kUnixEpochWeekday, 7));
  out->dayOfYear = static_cast<i32>(days - DaysFromCivil(year, 1, 1));
}

NanoTime FromDate(const Date* date) {
  const i64 monthIndex = static_cast<i64>(date->month) - 1;
  const i64 year = date->year + FloorDiv(monthIndex, 12);
  const i64 days = DaysFromCivil(year, FloorMod(monthIndex, 12) + 1, 1) + date->day - 1;
  const i64 unixSeconds = days * kSecondsPerDay + date->hour * i64{3600} + date->minute * i64{60} + date->second;
  // In unsigned, wrapping arithmetic: at the ends of the NanoTime range the whole seconds
  // alone fall outside it although the sum with the nanoseconds does not.
  const u64 nanoseconds = static_cast<u64>(unixSeconds - kUnixSecondsAt2000) * kNanosecondsPerSecond +
                          static_cast<u64>(static_cast<i64>(date->nanoseconds));
  return static_cast<NanoTime>(nanoseconds);
}

}  // namespace Time
