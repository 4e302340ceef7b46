// Emotion: the five moods of the check-in row, from very bad to very well. The raw value is the
// case name; it names the icon picture and ends the emotion's deep link, and it is how an
// emotion is written to and read from JSON. Used by the check-in view on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json_fwd.h"

namespace widgets {

enum class Emotion { veryBad, bad, neutral, well, veryWell };

// Every case in the order of the row, left to right.
inline constexpr std::array<Emotion, 5> kAllEmotions = {
    Emotion::veryBad, Emotion::bad, Emotion::neutral, Emotion::well, Emotion::veryWell};

std::string_view rawValue(Emotion emotion);
// Only an exact, case-sensitive raw value makes an emotion.
std::optional<Emotion> emotionFromRawValue(std::string_view raw);

// "calmoraapp://emotion/" followed by the raw value.
std::string emotionLink(Emotion emotion);

// An emotion is coded as its raw value, a single JSON string; decoding takes only one of the
// five raw values.
foundation::Json toJson(Emotion emotion);
std::optional<Emotion> emotionFromJson(const foundation::Json& json);

}  // namespace widgets

// An emotion hashes as its raw value.
template <>
struct std::hash<widgets::Emotion> {
  size_t operator()(widgets::Emotion emotion) const noexcept {
    return std::hash<std::string_view>{}(widgets::rawValue(emotion));
  }
};
