// What the live page says on a widget's card when its background fetch failed: read from what
// the timeline service keeps, the last run that took background transfer events (its log) and
// the widget's own last run (which started the transfer, and logged where it sent it). The
// widget that took the events logs them under its kind's tag, as every component logs under
// its own. Pure functions; used by the live home screen under its lock.
#pragma once

#include <optional>
#include <string>

#include "foundation/json.h"
#include "timeline_service/timeline_service.h"

namespace simdevice {

// {"at": T, "error": the line that says what went wrong, "why": its reason, "url": where the
// request went or null} when the last delivery of background transfer events was the widget's
// and reported an error; null otherwise (no fetch, a fetch that worked, or another widget's).
foundation::Json fetchFailure(const std::string& kind,
                              const std::optional<timelineservice::RunRecord>& widgetRun,
                              const std::optional<timelineservice::RunRecord>& delivery);

}  // namespace simdevice
