/*
 * Decodes date-and-time values, writes dates and times as text using the header's constexpr
 * splitters, and reads the clock. The three clock readers share one step that reads the realtime
 * clock and converts it to local time.
 */
#include "support/date_time.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace nexora {

bool DecodeDateTime(double value, std::int32_t &dayNumber, std::int32_t &milliseconds) {
  dayNumber = milliseconds = 0;
  // Limit is the first value past 9999-12-31 23:59:59.999. The negated test also rejects NaN,
  // because every comparison with NaN is false, and it rejects values below one day.
  constexpr double Limit = static_cast<double>(MaxDayNumber + 1) * MillisecondsPerDay;
  if (!(value >= MillisecondsPerDay && value < Limit)) {
    return false;
  }
  // llround rounds half away from zero: 86'400'000.6 becomes 86'400'001, which is day 1,
  // millisecond 1.
  const auto total = static_cast<std::int64_t>(std::llround(value));
  const auto day = static_cast<std::int32_t>(total / MillisecondsPerDay);
  if (day > MaxDayNumber) {
    return false; // rounded up past the last millisecond of 9999-12-31
  }
  dayNumber = day;
  milliseconds = static_cast<std::int32_t>(total % MillisecondsPerDay);
  return true;
}

std::optional<std::string> DateText(std::int32_t dayNumber) {
  int year = 0, month = 0, day = 0;
  if (!DecodeDayNumber(dayNumber, year, month, day)) {
    return std::nullopt;
  }
  char text[48]; // room for any int in each place, so the compiler sees no truncation
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

std::optional<std::string> TimeText(std::int32_t milliseconds) {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  if (!DecodeMillisecondsOfDay(milliseconds, hour, minute, second, millisecond)) {
    return std::nullopt;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", hour, minute, second, millisecond);
  return text;
}

std::optional<std::string> DateTimeText(std::int32_t dayNumber, std::int32_t milliseconds, char separator) {
  std::optional<std::string> date = DateText(dayNumber);
  const std::optional<std::string> time = TimeText(milliseconds);
  if (!date || !time) {
    return std::nullopt;
  }
  date->push_back(separator);
  return *date + *time;
}

namespace {

struct LocalMoment {
  std::int32_t dayNumber;
  std::int32_t milliseconds;
};

LocalMoment ReadLocalMoment() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    throw std::system_error(errno, std::generic_category(), "clock_gettime");
  }
  tm local{};
  if (localtime_r(&now.tv_sec, &local) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "localtime_r");
  }
  // A leap second (tm_sec 60) is folded into the last second of its minute.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  // Nanoseconds are truncated, never rounded, so the millisecond stays within 0..999.
  const auto millisecond = static_cast<int>(now.tv_nsec / 1'000'000);
  return {DayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
          MillisecondsOfDay(local.tm_hour, local.tm_min, second, millisecond)};
}

} // namespace

double LocalDayCountNow() {
  const LocalMoment moment = ReadLocalMoment();
  // Noon of 1899-12-31 (day number 693595, milliseconds 43'200'000) gives 1 + 0.5 = 1.5.
  return static_cast<double>(moment.dayNumber - DayNumber18991230) +
         static_cast<double>(moment.milliseconds) / MillisecondsPerDay;
}

// Each call reads the clock anew, so calling TodayDayNumber and then NowMillisecondsOfDay can
// straddle midnight.
std::int32_t TodayDayNumber() { return ReadLocalMoment().dayNumber; }

std::int32_t NowMillisecondsOfDay() { return ReadLocalMoment().milliseconds; }

} // namespace nexora
