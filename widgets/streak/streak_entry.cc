#include "widgets/streak/streak_entry.h"

namespace widgets {

std::string_view caseName(StreakDisplayType type) {
  switch (type) {
    case StreakDisplayType::successCounter:
      return "successCounter";
    case StreakDisplayType::failMessage:
      return "failMessage";
  }
  return "failMessage";
}

namespace {

foundation::Json optionalString(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

foundation::Json toJson(const StreakEntry& entry) {
  return foundation::Json{
      {"date", foundation::iso8601(entry.date)},
      {"displayStreakCount", entry.displayStreakCount},
      {"backgroundImageName", entry.backgroundImageName},
      {"displayType", std::string(caseName(entry.displayType))},
      {"failMessageKey", optionalString(entry.failMessageKey)},
      {"timeBasedMessageKey", optionalString(entry.timeBasedMessageKey)},
      {"showTimeBasedText", entry.showTimeBasedText},
      {"flameImageName", entry.flameImageName},
  };
}

}  // namespace widgets
