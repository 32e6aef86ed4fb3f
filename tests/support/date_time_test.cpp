/*
 * Checks the calendar, time-of-day and date-time conversions against hand-worked values and
 * exhaustive day-by-day walks. Dates become day numbers that start at 1 for 0001-01-01, and times
 * become milliseconds after midnight. Together they form a double: day number times milliseconds
 * per day, plus the milliseconds. Text forms, the header time encoding and the clock readings in
 * several TZ zones are checked too. Every decoder must report failure on out-of-range input and
 * leave zeros in its outputs.
 */
#include "support/date_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace nexora {
namespace {

// One calendar date and the day number that DayNumberOf must give for it, and that DecodeDayNumber
// must turn back into it.
struct KnownDate {
  int year;
  int month;
  int day;
  std::int32_t dayNumber;
};

// Day numbers worked out by hand: 0001-01-01 is 1; 1970-01-01 is day count 25569 and
// 2020-01-01 day count 43831, each plus 693594.
constexpr KnownDate KnownDates[] = {
    {1, 1, 1, 1},         {1, 1, 31, 31},          {1, 2, 1, 32},          {1, 12, 31, 365},
    {2, 1, 1, 366},       {4, 12, 31, 1461},       {1899, 12, 30, 693594}, {1899, 12, 31, 693595},
    {1900, 3, 1, 693655}, {1970, 1, 1, 719163},    {2000, 2, 29, 730179},  {2000, 3, 1, 730180},
    {2020, 1, 1, 737425}, {9999, 12, 31, 3652059},
};

// Each known date is checked in both directions, so an error in either the encoder or the decoder
// fails on the same row.
TEST(DateTimeTest, KnownDatesAndDayNumbers) {
  for (const KnownDate &d : KnownDates) {
    EXPECT_EQ(DayNumberOf(d.year, d.month, d.day), d.dayNumber) << d.year << "-" << d.month << "-" << d.day;
    int year = 0;
    int month = 0;
    int day = 0;
    EXPECT_TRUE(DecodeDayNumber(d.dayNumber, year, month, day));
    EXPECT_EQ(year, d.year);
    EXPECT_EQ(month, d.month);
    EXPECT_EQ(day, d.day);
  }
  // These only compile if DayNumberOf is usable in constant expressions; the second pins the day
  // count of 2020-01-01 at 43831 relative to 1899-12-30.
  static_assert(DayNumberOf(1899, 12, 30) == DayNumber18991230);
  static_assert(DayNumberOf(2020, 1, 1) - DayNumber18991230 == 43831);
  static_assert(MaxDayNumber == 3652059);
}

TEST(DateTimeTest, DayNumbersRoundTripAndFollowEachOther) {
  // Every day of 1890..2110, and every day of the first and last years of the range.
  const auto checkRange = [](int firstYear, int lastYear) {
    // The expected number starts at the first day and is bumped once per valid day, so any gap or
    // repeat in DayNumberOf shows as a mismatch at the first wrong date.
    std::int32_t expected = DayNumberOf(firstYear, 1, 1);
    for (int year = firstYear; year <= lastYear; ++year) {
      for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= DaysInMonth(year, month); ++day) {
          ASSERT_EQ(DayNumberOf(year, month, day), expected) << year << "-" << month << "-" << day;
          int y = 0;
          int m = 0;
          int d = 0;
          ASSERT_TRUE(DecodeDayNumber(expected, y, m, d));
          // Packs the three fields into one integer to compare them in a single assertion, e.g.
          // 2020-02-29 becomes 20200229.
          ASSERT_EQ(y * 10000 + m * 100 + d, year * 10000 + month * 100 + day);
          ++expected;
        }
      }
    }
  };
  // Year 4 is the first leap year and 9996 the last before 9999, so both ends of the range cross a
  // 29 February.
  checkRange(1, 4);
  checkRange(1890, 2110);
  checkRange(9996, 9999);
}

TEST(DateTimeTest, InvalidDatesAreRejected) {
  struct Case {
    int year;
    int month;
    int day;
  };
  // Years 0 and 10000 fall outside 1..9999; 2021 is not a leap year; 1900 is divisible by 100 but
  // not by 400; April has 30 days.
  for (const Case c : {Case{0, 1, 1}, Case{10000, 1, 1}, Case{2020, 0, 1}, Case{2020, 13, 1}, Case{2020, 1, 0},
                       Case{2020, 1, 32}, Case{2021, 2, 29}, Case{1900, 2, 29}, Case{2020, 4, 31}}) {
    EXPECT_FALSE(IsValidDate(c.year, c.month, c.day)) << c.year << "-" << c.month << "-" << c.day;
    // An invalid date gives 0, which no valid date can have, because the first day is 1.
    EXPECT_EQ(DayNumberOf(c.year, c.month, c.day), 0);
  }
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_TRUE(IsValidDate(2024, 2, 29));

  // Day 0, negatives and one past 9999-12-31 are rejected.
  for (const std::int32_t dayNumber : {0, -1, MaxDayNumber + 1}) {
    int year = -1;
    int month = -1;
    int day = -1;
    EXPECT_FALSE(DecodeDayNumber(dayNumber, year, month, day)) << dayNumber;
    // The outputs start at -1, so a sum of 0 shows that all three were reset to zero on failure.
    EXPECT_EQ(year + month + day, 0);
  }
}

TEST(DateTimeTest, MillisecondsOfDay) {
  // 12 hours are 43,200,000 ms and 30 minutes add 1,800,000.
  EXPECT_EQ(MillisecondsOfDay(12, 30, 0, 0), 45'000'000);
  EXPECT_EQ(MillisecondsOfDay(0, 0, 0, 0), 0);
  EXPECT_EQ(MillisecondsOfDay(23, 59, 59, 999), MillisecondsPerDay - 1);
  // Each field one step past its range, or below zero, yields -1 rather than spilling into the
  // next field.
  EXPECT_EQ(MillisecondsOfDay(24, 0, 0, 0), -1);
  EXPECT_EQ(MillisecondsOfDay(1, 60, 0, 0), -1);
  EXPECT_EQ(MillisecondsOfDay(1, 0, 60, 0), -1);
  EXPECT_EQ(MillisecondsOfDay(1, 0, 0, 1000), -1);
  EXPECT_EQ(MillisecondsOfDay(-1, 0, 0, 0), -1);

  // A step of 997 is not a multiple of 1000, so the millisecond, second and minute parts all vary
  // over the roughly 86,660 samples.
  for (std::int32_t ms = 0; ms < MillisecondsPerDay; ms += 997) {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    ASSERT_TRUE(DecodeMillisecondsOfDay(ms, hour, minute, second, millisecond));
    ASSERT_EQ(MillisecondsOfDay(hour, minute, second, millisecond), ms);
  }
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  // MillisecondsPerDay itself is the first value outside the day.
  EXPECT_FALSE(DecodeMillisecondsOfDay(MillisecondsPerDay, hour, minute, second, millisecond));
  EXPECT_FALSE(DecodeMillisecondsOfDay(-1, hour, minute, second, millisecond));
}

TEST(DateTimeTest, DateTimeValues) {
  const std::int32_t dayNumber = DayNumberOf(2020, 1, 1);
  // The value is day number times 86,400,000 plus the milliseconds; even the largest day keeps
  // this below 2^53, so the double holds it exactly.
  const double value = EncodeDateTime(dayNumber, 45'000'000);
  EXPECT_EQ(value, 737425.0 * 86400000.0 + 45000000.0);

  std::int32_t decodedDay = 0;
  std::int32_t decodedMs = 0;
  EXPECT_TRUE(DecodeDateTime(value, decodedDay, decodedMs));
  EXPECT_EQ(decodedDay, dayNumber);
  EXPECT_EQ(decodedMs, 45'000'000);

  // The last millisecond of 9999-12-31 is the largest value that still decodes.
  const double last = EncodeDateTime(MaxDayNumber, MillisecondsPerDay - 1);
  EXPECT_TRUE(DecodeDateTime(last, decodedDay, decodedMs));
  EXPECT_EQ(decodedDay, MaxDayNumber);
  EXPECT_EQ(decodedMs, MillisecondsPerDay - 1);

  // 0.0 lies on day 0, -1.0 before it, and last + 1.0 one millisecond past the range; NaN and
  // infinity must also fail, and all must zero both outputs.
  for (const double bad :
       {0.0, -1.0, last + 1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(DecodeDateTime(bad, decodedDay, decodedMs)) << bad;
    EXPECT_EQ(decodedDay, 0);
    EXPECT_EQ(decodedMs, 0);
  }
}

TEST(DateTimeTest, TextsAlwaysCarryTheMilliseconds) {
  const struct {
    std::int32_t DayNumber;
    std::int32_t Milliseconds;
    // Expected text for each day and time pair; nullptr marks pairs whose day or time is out of
    // range.
    const char *Text; // nullptr: no text
  } cases[] = {{DayNumberOf(2026, 2, 28), MillisecondsOfDay(7, 5, 0, 0), "2026-02-28 07:05:00.000"},
               {1, 0, "0001-01-01 00:00:00.000"},
               {MaxDayNumber, MillisecondsPerDay - 1, "9999-12-31 23:59:59.999"},
               {DayNumberOf(2020, 1, 1), 45'000'250, "2020-01-01 12:30:00.250"},
               {0, 0, nullptr},
               {MaxDayNumber + 1, 0, nullptr},
               {1, MillisecondsPerDay, nullptr},
               {1, -1, nullptr}};
  for (const auto &c : cases) {
    // The separator between date and time is the caller's character, here a space.
    const std::optional<std::string> text = DateTimeText(c.DayNumber, c.Milliseconds, ' ');
    ASSERT_EQ(text.has_value(), c.Text != nullptr) << c.DayNumber << " " << c.Milliseconds;
    if (text) {
      EXPECT_EQ(*text, c.Text);
      // The date part is the first 10 characters, and the time part begins after the separator at
      // index 10.
      EXPECT_EQ(DateText(c.DayNumber), text->substr(0, 10));
      EXPECT_EQ(TimeText(c.Milliseconds), text->substr(11));
    }
  }
  // A single millisecond still shows as three digits.
  EXPECT_EQ(DateTimeText(1, 1, 'T'), "0001-01-01T00:00:00.001");
}

TEST(DateTimeTest, HeaderTimeEncoding) {
  // -649763 equals 43831 minus 693594, the day number of 1899-12-30.
  EXPECT_EQ(EncodeHeaderTime(43831.0), -649763.0);
  EXPECT_EQ(DecodeHeaderTime(-649763.0), 43831.0);
  // 0.5625 of a day is 13.5 hours; only an approximate round trip is required, since the encoding
  // goes through doubles.
  const double afternoon = 43831.0 + 0.5625; // 13:30
  EXPECT_DOUBLE_EQ(DecodeHeaderTime(EncodeHeaderTime(afternoon)), afternoon);
}

// Runs with a chosen TZ and restores the process's own zone afterwards.
class LocalClockTest : public ::testing::Test {
protected:
  // TZ may be unset, in which case nothing is saved and TearDown removes whatever the test set.
  void SetUp() override {
    if (const char *zone = std::getenv("TZ")) {
      savedZone_ = zone;
    }
  }

  static void SetZone(const char *zone) {
    setenv("TZ", zone, 1);
    // tzset makes the C library reread TZ, so localtime_r and the code under test see the new
    // zone.
    tzset();
  }

  void TearDown() override {
    if (savedZone_) {
      setenv("TZ", savedZone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Reloaded after restoring so that later tests do not keep the last test zone.
    tzset();
  }

  // Local day count of a whole second, from the zone's offset as localtime_r reports it.
  static double LocalDayCountOf(std::time_t seconds, std::tm &local) {
    // tm_gmtoff is the zone's offset east of UTC in seconds, so adding it gives local wall-clock
    // seconds.
    localtime_r(&seconds, &local);
    // Adding 25569 places 1970-01-01 00:00 local at that day count; e.g. 43,200 seconds in UTC0
    // gives 25569.5.
    return static_cast<double>(seconds + local.tm_gmtoff) / 86400.0 + 25569.0;
  }

private:
  std::optional<std::string> savedZone_;
};

TEST_F(LocalClockTest, NowMatchesLocalTimeInSeveralZones) {
  // Two seconds expressed in days, covering std::time truncating to whole seconds and any
  // scheduling delay between readings.
  const double slack = 2.0 / 86400.0;
  // POSIX zone strings with made-up names: UTC itself, 5 h 30 min east of UTC (a zone that is not
  // a whole number of hours), and 8 h west.
  for (const char *zone : {"UTC0", "XST-5:30", "YST8"}) {
    SetZone(zone);
    std::tm before{};
    std::tm after{};
    // The reading is bracketed by two localtime readings taken just before and just after it.
    const double from = LocalDayCountOf(std::time(nullptr), before);
    const double now = LocalDayCountNow();
    const std::int32_t today = TodayDayNumber();
    const std::int32_t milliseconds = NowMillisecondsOfDay();
    const double to = LocalDayCountOf(std::time(nullptr), after);

    EXPECT_GE(now, from - slack) << zone;
    EXPECT_LE(now, to + slack) << zone;

    const std::int32_t dayBefore = DayNumberOf(before.tm_year + 1900, before.tm_mon + 1, before.tm_mday);
    const std::int32_t dayAfter = DayNumberOf(after.tm_year + 1900, after.tm_mon + 1, after.tm_mday);
    // Midnight may pass between the two bracketing readings, so either day is accepted.
    EXPECT_TRUE(today == dayBefore || today == dayAfter) << zone;
    // The time of day is checked only when no midnight fell in between, because otherwise it could
    // sit at either end of the day.
    if (dayBefore == dayAfter) {
      const std::int32_t msBefore = MillisecondsOfDay(before.tm_hour, before.tm_min, before.tm_sec, 0);
      // The later reading is rounded up with 999 ms because std::time drops the fraction of the
      // second.
      const std::int32_t msAfter = MillisecondsOfDay(after.tm_hour, after.tm_min, after.tm_sec, 999);
      EXPECT_GE(milliseconds, msBefore - 2000) << zone;
      EXPECT_LE(milliseconds, msAfter + 2000) << zone;
    }
  }
}

} // namespace
} // namespace nexora
