// Instants written as ISO 8601 texts in tests: the fixed clocks, the expected refresh dates and
// the stored timestamps of table-driven cases.
#pragma once

#include <string>
#include <string_view>

#include "foundation/date.h"

namespace testsupport {

// The instant `iso` names ("2025-03-05T21:30:00+01:00"); fails the test (and answers the
// reference date) when it does not parse.
foundation::Date at(std::string_view iso);

// The same instant as the store and timelines print it, in UTC ("2025-03-05T20:30:00Z").
std::string utc(std::string_view iso);

// Its whole seconds since 1970, as a stored record's timestamp.
std::string secondsSince1970(std::string_view iso);

}  // namespace testsupport
