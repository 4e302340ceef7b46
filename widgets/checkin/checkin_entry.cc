/*
 * Writes a check-in entry as JSON: the date in ISO 8601 form and the user-id flag.
 */
#include "widgets/checkin/checkin_entry.h"

#include "foundation/json.h"

namespace widgets {

foundation::Json toJson(const CheckinSimpleEntry& entry) {
  return foundation::Json{{"date", foundation::iso8601(entry.date)}, {"hasUid", entry.hasUid}};
}

}  // namespace widgets
