// The one grammar of durations on the device, wherever people write them (the command line,
// scenarios, the page): whole numbers with a unit, one or several, "90s", "15m", "2h", "1d",
// "1h30m". Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace timelineservice {

// Seconds; nothing for anything else (no unit, a negative, fractional or empty amount, an
// unknown unit).
std::optional<double> parseDuration(std::string_view text);
// The same written back with the largest units that divide it: 5400 -> "1h30m".
std::string durationText(double seconds);

}  // namespace timelineservice
