/*
 * Encodes the streak, affirmation and mood records as JSON objects and reads string-only objects
 * back into maps.
 */
#include "shared/records.h"

#include "foundation/json.h"

namespace shared {

foundation::Json encodeStreakRecord(int64_t count, double timestamp) {
  return foundation::Json{{"count", count}, {"timestamp", timestamp}};
}

foundation::Json encodeAffirmationRecord(const std::string& text, const std::string& color) {
  return foundation::Json{{"text", text}, {"color", color}};
}

foundation::Json encodeMoodMap(const MoodMap& moods) {
  // Starting from an explicit object makes an empty map encode as {} rather than null.
  foundation::Json out = foundation::Json::object();
  for (const auto& [day, mood] : moods) out[day] = mood;
  return out;
}

std::optional<std::map<std::string, std::string>> stringObject(const foundation::Json& json) {
  if (!json.is_object()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (auto it = json.begin(); it != json.end(); ++it) {
    // One non-string member rejects the whole object: {"text":"hi","color":1} yields nothing.
    if (!it.value().is_string()) return std::nullopt;
    out.emplace(it.key(), it.value().get<std::string>());
  }
  return out;
}

}  // namespace shared
