// ProviderTimeline: what the decision logic of an intent-configured widget (check-in, mood
// diary) hands back for a timeline request, before the platform adapter turns it into the
// platform's timeline. A plain value, built on the request's thread.
#pragma once

#include <optional>
#include <vector>

#include "foundation/date.h"

namespace widgets {

template <typename Entry>
struct ProviderTimeline {
  std::vector<Entry> entries;
  // When to ask for the next timeline; nothing for "only after a reload request".
  std::optional<foundation::Date> reloadAfter;
};

}  // namespace widgets
