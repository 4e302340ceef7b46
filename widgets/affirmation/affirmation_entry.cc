/*
 * Serialises an AffirmationEntry to a JSON object with one key per field, passing the optional
 * strings through optionalJson.
 */
#include "widgets/affirmation/affirmation_entry.h"

#include "foundation/json.h"

namespace widgets {

foundation::Json toJson(const AffirmationEntry& entry) {
  return foundation::Json{{"date", foundation::iso8601(entry.date)},
                          {"affirmation", foundation::optionalJson(entry.affirmation)},
                          {"colorName", foundation::optionalJson(entry.colorName)},
                          {"hasUid", entry.hasUid}};
}

}  // namespace widgets
