/*
 * Gives timelines their JSON forms: entry dates as ISO 8601 strings and the reload policy as a
 * typed object.
 */
#include "widgetkit/timeline.h"

#include "foundation/json.h"

namespace widgetkit {

foundation::Json entryDateJson(foundation::Date date) { return foundation::iso8601(date); }

foundation::Json TimelineReloadPolicy::toJson() const {
  if (type_ == Type::kNever) return foundation::Json{{"type", "never"}};
  return foundation::Json{{"type", "after"}, {"date", foundation::iso8601(date_)}};
}

}  // namespace widgetkit
