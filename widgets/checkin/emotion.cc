/*
 * One table maps each emotion to its raw value and is searched in both directions, so the names,
 * links and JSON all use the same five strings.
 */
#include "widgets/checkin/emotion.h"

#include <utility>

#include "foundation/json.h"

namespace widgets {
namespace {

constexpr std::array<std::pair<Emotion, std::string_view>, 5> kRawValues = {{
    {Emotion::veryBad, "veryBad"},
    {Emotion::bad, "bad"},
    {Emotion::neutral, "neutral"},
    {Emotion::well, "well"},
    {Emotion::veryWell, "veryWell"},
}};

constexpr std::string_view kEmotionLinkPrefix = "calmoraapp://emotion/";

}  // namespace

std::string_view rawValue(Emotion emotion) {
  for (const auto& [e, raw] : kRawValues) {
    if (e == emotion) return raw;
  }
  return "neutral";  // unreachable: every case is in the table
}

std::optional<Emotion> emotionFromRawValue(std::string_view raw) {
  for (const auto& [e, name] : kRawValues) {
    // Linear search over the five names; only an exact match returns a case, and any other text
    // gives nullopt.
    if (name == raw) return e;
  }
  return std::nullopt;
}

std::string emotionLink(Emotion emotion) {
  return std::string(kEmotionLinkPrefix) + std::string(rawValue(emotion));
}

foundation::Json toJson(Emotion emotion) { return std::string(rawValue(emotion)); }

std::optional<Emotion> emotionFromJson(const foundation::Json& json) {
  // The string check comes first, before get_ref reads the value as a string; anything else gives
  // nullopt.
  if (!json.is_string()) return std::nullopt;
  return emotionFromRawValue(json.get_ref<const std::string&>());
}

}  // namespace widgets
