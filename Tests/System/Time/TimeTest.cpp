/*
 * Checks the conversion between calendar dates and nanoseconds counted from the start of 2000,
 * then the clocks and the random generator. Dates are held against a fixture and against the C
 * library's timegm, and the clocks against each other, against sleeps and against CLOCK_REALTIME.
 * Upper limits on clock differences leave some room, since a thread can be delayed between two
 * readings.
 */
#include "System/Time/Time.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "System/Time/Random.h"

namespace {

struct DateCase {
  NanoTime time;
  Time::Date date;
  std::string label;
};

// Dates.txt is written by Tools/make-date-fixture.py from Python's datetime.
std::vector<DateCase> LoadDateCases() {
  std::ifstream file(QUORVANE_FIXTURES "/Time/Dates.txt");
  std::vector<DateCase> cases;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    DateCase c{};
    Time::Date& d = c.date;
    // The order of these reads is the column order of the fixture, so the two must change
    // together.
    fields >> c.time >> d.year >> d.month >> d.day >> d.hour >> d.minute >> d.second >> d.nanoseconds >>
        d.weekday >> d.dayOfYear;
    // Whatever follows the last number, with its leading space, is the label; it only serves to
    // name the case in a failure message.
    std::getline(fields, c.label);
    cases.push_back(c);
  }
  return cases;
}

TEST(TimeDate, ToDateAndFromDateAgreeWithTheReferenceCalendar) {
  const std::vector<DateCase> cases = LoadDateCases();
  // Without this check a fixture that cannot be opened would give no cases, and the loop would
  // pass without testing anything.
  ASSERT_GE(cases.size(), 10u) << "fixture not found or empty";
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.label + " (" + std::to_string(c.time) + ")");
    Time::Date got{};
    Time::ToDate(c.time, &got);
    const Time::Date& want = c.date;
    EXPECT_EQ(got.year, want.year);
    EXPECT_EQ(got.month, want.month);
    EXPECT_EQ(got.day, want.day);
    EXPECT_EQ(got.hour, want.hour);
    EXPECT_EQ(got.minute, want.minute);
    EXPECT_EQ(got.second, want.second);
    EXPECT_EQ(got.nanoseconds, want.nanoseconds);
    EXPECT_EQ(got.weekday, want.weekday);
    EXPECT_EQ(got.dayOfYear, want.dayOfYear);
    // The way back starts from the fixture's date and not from the one just computed, so an error
    // in ToDate cannot cancel out one in FromDate.
    EXPECT_EQ(Time::FromDate(&want), c.time);
  }
}

TEST(TimeDate, FromDateCarriesFieldsOutOfRangeLikeTimegm) {
  // Worked by hand, 31 December 1999 at 24:60:60 is 1 January 2000 at 01:01:00, that is 3660
  // seconds. Hour -1 and second -1 on 31 December 1969 lead back to 22:59:59 on the 30th.
  const Time::Date cases[] = {
      {2000, 13, 1, 0, 0, 0, 0, 0, 0},     // month 13 is next January
      {2000, 0, 1, 0, 0, 0, 0, 0, 0},      // month 0 is last December
      {2000, -11, 31, 0, 0, 0, 0, 0, 0},   // before the year before
      {2000, 3, 0, 0, 0, 0, 0, 0, 0},      // day 0 is 29 February
      {1999, 12, 31, 24, 60, 60, 0, 0, 0}, // carries across the new year
      {1969, 12, 31, -1, 0, -1, 0, 0, 0},  // negative fields before 1970
      {2040, 2, 30, 0, 0, 0, 0, 0, 0},
  };
  for (const Time::Date& d : cases) {
    tm fields{};
    // The C library counts years from 1900 and months from 0, so year 2000 with month 13 becomes
    // 100 and 12, which timegm carries into the next year just as FromDate must.
    fields.tm_year = d.year - 1900;
    fields.tm_mon = d.month - 1;
    fields.tm_mday = d.day;
    fields.tm_hour = d.hour;
    fields.tm_min = d.minute;
    fields.tm_sec = d.second;
    const i64 unixSeconds = timegm(&fields);
    EXPECT_EQ(Time::FromDate(&d), (unixSeconds - Time::kUnixSecondsAt2000) * Time::kNanosecondsPerSecond)
        << d.year << "-" << d.month << "-" << d.day << " " << d.hour << ":" << d.minute << ":" << d.second;
  }
  const Time::Date withNanoseconds{2000, 1, 1, 0, 0, 0, 5, 0, 0};
  // The start of 2000 is time zero, so only the nanoseconds are left.
  EXPECT_EQ(Time::FromDate(&withNanoseconds), 5);
}

TEST(TimeClock, IntervalClocksNeverGoBackAndAgree) {
  u64 previous = Time::GetNanoseconds();
  for (int i = 0; i < 100000; ++i) {
    const u64 now = Time::GetNanoseconds();
    ASSERT_GE(now, previous);
    previous = now;
  }
  const u64 nanoseconds = Time::GetNanoseconds();
  const u64 microseconds = Time::GetMicroseconds();
  const u32 milliseconds = Time::GetMilliseconds();
  const u32 seconds = Time::GetSeconds();
  // Read in that order, each is at or a little past the one before (unsigned differences
  // also catch one that is behind).
  EXPECT_LE(microseconds - nanoseconds / 1000, 100000u);
  EXPECT_LE(milliseconds - static_cast<u32>(microseconds / 1000), 100u);
  // A second boundary may fall between the two readings, so a difference of 1 is allowed.
  EXPECT_LE(seconds - static_cast<u32>(microseconds / 1000000), 1u);

  const u32 before = Time::GetMilliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // The unsigned difference stays right when the u32 count wraps: from 0xFFFFFFF0 to 0x10 it gives
  // 32.
  EXPECT_GE(Time::GetMilliseconds() - before, 30u);
}

TEST(TimeClock, CurrentTimeIsTheWallClockAdvancedMonotonically) {
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  // Moves the Unix time to the epoch of 2000 before scaling, so that it can be compared with
  // GetCurrentTime directly.
  const NanoTime expected = (wall.tv_sec - Time::kUnixSecondsAt2000) * Time::kNanosecondsPerSecond + wall.tv_nsec;
  const NanoTime first = Time::GetCurrentTime();
  EXPECT_LT(std::llabs(first - expected), 2 * Time::kNanosecondsPerSecond);

  NanoTime previous = first;
  for (int i = 0; i < 10000; ++i) {
    const NanoTime now = Time::GetCurrentTime();
    ASSERT_GE(now, previous);
    previous = now;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(Time::GetCurrentTime() - first, 20 * 1000000);
}

TEST(Random, SeedZeroGivesTheKnownSequence) {
  Random::SetSeed(0);
  // Exact values, so any change to the generator's arithmetic or to the way it takes its seed
  // shows up here.
  EXPECT_EQ(Random::Next(), 54236u);
  EXPECT_EQ(Random::Next(), 2802112101u);
  // The seed makes it repeatable.
  Random::SetSeed(0);
  EXPECT_EQ(Random::Next(), 54236u);
}

}  // namespace
