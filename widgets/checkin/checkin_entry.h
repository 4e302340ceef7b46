// The check-in widget's timeline entry: the moment it was made and whether a user id was stored
// then (only then are the five icons links). Built by CheckinProvider on the thread of a
// request; a plain value, safe to copy and to read from any thread.
#pragma once

#include "foundation/date.h"
#include "foundation/json_fwd.h"
#include "shared/configuration_intent.h"

namespace widgets {

struct CheckinSimpleEntry {
  foundation::Date date;
  shared::ConfigurationIntent configuration;  // carried along, never read
  bool hasUid = false;
};

// {"date", "hasUid"}: the configuration has no fields to show.
foundation::Json toJson(const CheckinSimpleEntry& entry);

}  // namespace widgets
