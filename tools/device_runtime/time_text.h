// Durations as people write them on the command line and in scenarios: the device's one
// grammar ("90s", "15m", "2h", "1d", and sums of them such as "1d12h").
#pragma once

#include "timeline_service/duration.h"

namespace simdevice {

using timelineservice::parseDuration;

}  // namespace simdevice
