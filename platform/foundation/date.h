// Date: a moment in time, as Foundation's Date, counted in seconds since 1970-01-01 00:00:00 UTC
// with a fractional part. Plain value; safe to copy between threads.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

struct Date {
  double secondsSince1970 = 0;

  static Date fromSecondsSince1970(double s) { return Date{s}; }
  Date addingSeconds(double s) const { return Date{secondsSince1970 + s}; }
  auto operator<=>(const Date&) const = default;
};

// "2025-03-05 20:00:00 +0000": how a date describes itself in log lines (always UTC, whole
// seconds, rounded down).
std::string logDescription(Date date);
// "2025-03-05T20:00:00Z", with a fraction ("...:00.5Z") only when the instant has one.
std::string iso8601(Date date);
// Parses ISO 8601 with `Z` or an offset (`+01:00`, `+0100`), optional fraction. Nothing for
// anything else, including out-of-range fields.
std::optional<Date> parseIso8601(std::string_view text);

}  // namespace foundation
