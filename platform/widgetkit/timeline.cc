#include "widgetkit/timeline.h"

namespace widgetkit {

foundation::Json TimelineReloadPolicy::toJson() const {
  if (type_ == Type::kNever) return foundation::Json{{"type", "never"}};
  return foundation::Json{{"type", "after"}, {"date", foundation::iso8601(date_)}};
}

}  // namespace widgetkit
