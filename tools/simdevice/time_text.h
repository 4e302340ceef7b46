// Durations as people write them on the command line and in scenarios: "90s", "15m", "2h",
// "1d", and sums of them ("1d12h"). Pure functions.
#pragma once

#include <optional>
#include <string_view>

namespace simdevice {

// Seconds; nothing for anything else (no unit, a negative or empty amount, an unknown unit).
std::optional<double> parseDuration(std::string_view text);

}  // namespace simdevice
