// Times as the home screen's JSON writes and reads them, in its state file and in its views:
// ISO 8601 in UTC, null for none. Stateless; any thread.
#pragma once

#include <optional>

#include "foundation/date.h"
#include "foundation/json_fwd.h"

namespace timelineservice {

foundation::Json dateJson(const std::optional<foundation::Date>& date);
// The member `name` of `json` as a time; nothing when it is absent, not a text or not a time.
std::optional<foundation::Date> dateMember(const foundation::Json& json, const char* name);

}  // namespace timelineservice
