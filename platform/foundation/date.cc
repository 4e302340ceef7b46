/*
 * Converts between Date's seconds and UTC calendar fields by plain day arithmetic, with no zone
 * tables. logDescription and iso8601 go from seconds to clamped whole seconds, then through
 * civilFromSeconds to text. parseIso8601 reads fields with readDigits and expect, checks their
 * ranges, then goes through daysFromCivil to seconds and subtracts the offset. The helpers share
 * only the Civil struct and hold no state.
 */
#include "foundation/date.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace foundation {
namespace {

// Days from civil date, proleptic Gregorian (Howard Hinnant's algorithm); no time zone tables.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March so that February, with its leap day, comes last: 2024-02-10 is taken
  // as year 2023, and doy below needs no leap test.
  y -= m <= 2;
  // Floor division for negative years, so era is the 400-year cycle of 146097 days that holds y.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // With this constant 1970-01-01 gives 0: y=1969, era=4, yoe=369, doy=306, doe=135080, and
  // 584388+135080-719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month, day, hour, minute, second;
};

// About 31 million years either way: far past any real moment, and well inside what the day
// arithmetic below can hold without overflowing.
constexpr double kLargestDescribedSeconds = 1e15;

// NaN becomes 0. Infinities and anything past 1e15 are clamped. The floor rounds negative values
// down, so -0.5 gives -1, that is 1969-12-31 23:59:59.
int64_t clampedWholeSeconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  return static_cast<int64_t>(
      std::floor(std::clamp(seconds, -kLargestDescribedSeconds, kLargestDescribedSeconds)));
}

Civil civilFromSeconds(int64_t s) {
  // Floor division keeps rem in 0..86399: s = -1 gives days = -1 and rem = 86399, 23:59:59 of the
  // day before.
  int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  int64_t rem = s - days * 86400;
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The year within the era, with the leap days of every 4th, 100th and 400th year taken out; doe
  // runs 0..146096.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // Month indexes 0..9 are March to December and 10..11 are January and February, whose year is
  // raised back by one below.
  const unsigned m = mp + (mp < 10 ? 3 : -9);
  return Civil{y + (m <= 2),
               m,
               d,
               static_cast<unsigned>(rem / 3600),
               static_cast<unsigned>(rem % 3600 / 60),
               static_cast<unsigned>(rem % 60)};
}

// Reads exactly n ASCII digits and consumes them; on short or non-digit input neither s nor out
// changes.
bool readDigits(std::string_view& s, size_t n, int& out) {
  if (s.size() < n) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  s.remove_prefix(n);
  return true;
}

bool expect(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

}  // namespace

std::string logDescription(Date date) {
  Civil c = civilFromSeconds(clampedWholeSeconds(date.secondsSince1970));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02u:%02u:%02u +0000",
                static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

std::string iso8601(Date date) {
  // The fraction is measured from the floored whole, so it stays in [0,1) even before 1970: -1.25
  // gives whole -2 and fraction 0.75.
  int64_t wholeSeconds = clampedWholeSeconds(date.secondsSince1970);
  double whole = static_cast<double>(wholeSeconds);
  Civil c = civilFromSeconds(wholeSeconds);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u", static_cast<long long>(c.year),
                c.month, c.day, c.hour, c.minute, c.second);
  std::string out = buf;
  double fraction = date.secondsSince1970 - whole;
  if (fraction > 0) {
    // Microsecond precision, trailing zeros dropped: 0.5 -> ".5".
    long micros = std::lround(fraction * 1e6);
    // A fraction just under 1 can round to 1000000. It is held at 999999 rather than carried into
    // seconds that are already printed.
    if (micros >= 1000000) micros = 999999;
    // A fraction under half a microsecond rounds to 0 and prints nothing.
    if (micros > 0) {
      char f[16];
      std::snprintf(f, sizeof f, ".%06ld", micros);
      std::string frac = f;
      while (frac.back() == '0') frac.pop_back();
      out += frac;
    }
  }
  return out + "Z";
}

std::optional<Date> parseIso8601(std::string_view s) {
  // Only second has a default, because the seconds field is optional. The other fields are always
  // read before use.
  int year, month, day, hour, minute, second = 0;
  if (!readDigits(s, 4, year) || !expect(s, '-') || !readDigits(s, 2, month) || !expect(s, '-') ||
      !readDigits(s, 2, day))
    return std::nullopt;
  // The date and the time may be separated by T, t or a space.
  if (s.empty() || (s.front() != 'T' && s.front() != 't' && s.front() != ' ')) return std::nullopt;
  s.remove_prefix(1);
  if (!readDigits(s, 2, hour) || !expect(s, ':') || !readDigits(s, 2, minute)) return std::nullopt;
  double fraction = 0;
  if (!s.empty() && s.front() == ':') {
    s.remove_prefix(1);
    if (!readDigits(s, 2, second)) return std::nullopt;
    if (!s.empty() && (s.front() == '.' || s.front() == ',')) {
      s.remove_prefix(1);
      double scale = 0.1;
      size_t digits = 0;
      // The digits are summed by place value: ".25" gives 0.2 + 0.05.
      while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
        fraction += (s.front() - '0') * scale;
        scale /= 10;
        s.remove_prefix(1);
        ++digits;
      }
      if (digits == 0) return std::nullopt;
    }
  }
  int offsetSeconds = 0;
  if (s == "Z" || s == "z") {
    s.remove_prefix(1);
  } else if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    int sign = s.front() == '-' ? -1 : 1;
    s.remove_prefix(1);
    // The offset's minutes are optional, so "+01", "+01:00" and "+0100" are all accepted.
    int oh, om = 0;
    if (!readDigits(s, 2, oh)) return std::nullopt;
    if (!s.empty() && s.front() == ':') s.remove_prefix(1);
    if (!s.empty() && !readDigits(s, 2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offsetSeconds = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (!s.empty()) return std::nullopt;
  // February is allowed 29 here; the leap test below rejects 29 February in other years.
  static const unsigned kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A second of 60 (a leap second) counts as the first second of the next minute.
  if (month < 1 || month > 12 || day < 1 || day > static_cast<int>(kDaysInMonth[month - 1]) ||
      hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return std::nullopt;
  int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The fields are local to the offset, so it is subtracted: 2025-03-05T21:00:00+01:00 gives the
  // same seconds as 20:00:00Z.
  double seconds = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second) -
                   offsetSeconds + fraction;
  return Date{seconds};
}

}  // namespace foundation
