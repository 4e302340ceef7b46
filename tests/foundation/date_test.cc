/*
 * Tests how a Date, seconds since 1970 in UTC, is printed in log and ISO 8601 forms, including
 * moments far outside real years, and how ISO 8601 text that names its zone is parsed back.
 */
#include "foundation/date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace foundation {
namespace {

TEST(DateDescriptions, LogAndIsoForms) {
  static const struct {
    double seconds;
    const char* log;
    const char* iso;
  } cases[] = {
      {0, "1970-01-01 00:00:00 +0000", "1970-01-01T00:00:00Z"},
      {1741204800, "2025-03-05 20:00:00 +0000", "2025-03-05T20:00:00Z"},
      {1741204800.5, "2025-03-05 20:00:00 +0000", "2025-03-05T20:00:00.5Z"},
      {-1, "1969-12-31 23:59:59 +0000", "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29 00:00:00 +0000", "2000-02-29T00:00:00Z"},
  };
  // The ISO form keeps a fractional second (".5Z") while the log form drops it; -1 checks that a
  // moment before 1970 falls on the previous day.
  for (const auto& c : cases) {
    EXPECT_EQ(logDescription(Date{c.seconds}), c.log);
    EXPECT_EQ(iso8601(Date{c.seconds}), c.iso);
  }
}

TEST(DateDescriptions, FarAwayMomentsStillDescribeAValidTime) {
  // A timestamp given in milliseconds, or worse, must not print an impossible hour.
  EXPECT_EQ(logDescription(Date{1741204800000}), "57146-08-02 08:00:00 +0000");
  // Any year of four or more digits, optionally negative, is allowed, but only real hours 00–23
  // and minutes and seconds 00–59.
  const std::regex valid(R"(^-?\d{4,}-\d\d-\d\d ([01]\d|2[0-3]):[0-5]\d:[0-5]\d \+0000$)");
  // ±1e300 seconds lie far beyond the int64 range and NaN is no number at all, yet each must still
  // print a line matching the pattern.
  for (double far : {1e300, -1e300, std::nan("")}) {
    std::string text = logDescription(Date{far});
    EXPECT_TRUE(std::regex_match(text, valid)) << text;
  }
}

TEST(DateParsing, Iso8601WithZoneOnly) {
  static const struct {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"2025-03-05T20:00:00Z", 1741204800},
      {"2025-03-05T21:00:00+01:00", 1741204800},
      {"2025-03-05T15:00:00-0500", 1741204800},
      {"2025-03-05T20:00:00.25Z", 1741204800.25},
      {"2025-03-05T20:00Z", 1741204800},
      {"2025-03-05T20:00:00", std::nullopt},  // no zone: ambiguous, refused
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2025-13-01T00:00:00Z", std::nullopt},
      {"2025-03-05T24:00:00Z", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  // Offsets with or without a colon are accepted and seconds may be left out; a missing zone, 29
  // February of 2025, month 13 and hour 24 are all refused.
  for (const auto& c : cases) {
    auto date = parseIso8601(c.text);
    ASSERT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
    if (date) {
      EXPECT_DOUBLE_EQ(date->secondsSince1970, *c.seconds) << c.text;
    }
  }
}

}  // namespace
}  // namespace foundation
