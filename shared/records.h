// The JSON payloads of the shared widget store: the streak record, the affirmation record and
// the mood map. Writers encode with these; readers decode with them and then apply their own
// rules for missing members (each reader's rules live with the reader). Stateless functions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "foundation/json_fwd.h"

namespace shared {

// {"count": integer, "timestamp": number}: the count and the moment of the last kept day in
// seconds since 1970, both exactly as the script side gave them.
foundation::Json encodeStreakRecord(int64_t count, double timestamp);

// {"text": string, "color": string}.
struct AffirmationRecord {
  std::optional<std::string> text;
  std::optional<std::string> color;
  bool operator==(const AffirmationRecord&) const = default;
};
foundation::Json encodeAffirmationRecord(const std::string& text, const std::string& color);

// Day "yyyy-MM-dd" -> mood name.
using MoodMap = std::map<std::string, std::string>;
foundation::Json encodeMoodMap(const MoodMap& moods);

// A JSON object whose values are all strings, as a map; nothing for anything else (an array,
// or any member that is a number, boolean, null, array or object). Both the affirmation
// record and the mood map are read through this.
std::optional<std::map<std::string, std::string>> stringObject(const foundation::Json& json);

}  // namespace shared
