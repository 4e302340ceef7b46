// The streak widget's timeline entry: everything the provider decided for one moment, and all
// that the view needs to draw it. Built by StreakProvider on the thread of a timeline request;
// a plain value, safe to copy and to read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/date.h"
#include "foundation/json_fwd.h"

namespace widgets {

enum class StreakDisplayType { successCounter, failMessage };

// The case name, as log lines and the device's JSON write it: "successCounter".
std::string_view caseName(StreakDisplayType type);

struct StreakEntry {
  foundation::Date date;
  int64_t displayStreakCount = 0;
  std::string backgroundImageName;
  StreakDisplayType displayType = StreakDisplayType::failMessage;
  std::optional<std::string> failMessageKey;
  std::optional<std::string> timeBasedMessageKey;
  bool showTimeBasedText = false;
  std::string flameImageName;

  bool operator==(const StreakEntry&) const = default;
};

// The entry's fields under their own names, dates in ISO 8601 UTC, an absent key as null.
foundation::Json toJson(const StreakEntry& entry);

}  // namespace widgets
