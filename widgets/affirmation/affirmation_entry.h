// The affirmation widget's timeline entry: the text and colour name the provider chose for one
// moment, and whether a user id was stored, which decides the widget's link. Built by
// AffirmationProvider on the thread of a timeline request; a plain value, safe to copy and to
// read from any thread.
#pragma once

#include <optional>
#include <string>

#include "foundation/date.h"
#include "foundation/json_fwd.h"

namespace widgets {

// The built-in Spanish affirmation: the provider's placeholder, which the view recognises and
// replaces with the localized no-user-id text.
inline constexpr const char* kAffirmationPlaceholder =
    "Yo sé que cualquiera sería afortunado de tener mi amistad.";

struct AffirmationEntry {
  foundation::Date date;
  std::optional<std::string> affirmation;
  std::optional<std::string> colorName;
  bool hasUid = false;
  bool operator==(const AffirmationEntry&) const = default;
};

// The entry's fields under their own names, the date in ISO 8601 UTC, an absent text as null.
foundation::Json toJson(const AffirmationEntry& entry);

}  // namespace widgets
