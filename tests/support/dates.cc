/*
 * Turns ISO 8601 texts into dates for tests, failing the current test without aborting it and
 * returning a default date when parsing fails.
 */
#include "support/dates.h"

#include <gtest/gtest.h>

#include <optional>

namespace testsupport {

foundation::Date at(std::string_view iso) {
  std::optional<foundation::Date> date = foundation::parseIso8601(iso);
  EXPECT_TRUE(date) << iso;
  return date.value_or(foundation::Date{});
}

std::string utc(std::string_view iso) { return foundation::iso8601(at(iso)); }

std::string secondsSince1970(std::string_view iso) {
  return std::to_string(static_cast<long long>(at(iso).secondsSince1970));
}

}  // namespace testsupport
