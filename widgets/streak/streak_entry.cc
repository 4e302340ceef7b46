/*
 * Gives the streak entry the names and JSON that the device and the log lines read, with the
 * display type written as its case name.
 */
#include "widgets/streak/streak_entry.h"

#include "foundation/json.h"

namespace widgets {

std::string_view caseName(StreakDisplayType type) {
  switch (type) {
    case StreakDisplayType::successCounter:
      return "successCounter";
    case StreakDisplayType::failMessage:
      return "failMessage";
  }
  // Reached only for a value outside the two enumerators, which then reads as the fail case.
  return "failMessage";
}

foundation::Json toJson(const StreakEntry& entry) {
  return foundation::Json{
      {"date", foundation::iso8601(entry.date)},
      {"displayStreakCount", entry.displayStreakCount},
      {"backgroundImageName", entry.backgroundImageName},
      {"displayType", std::string(caseName(entry.displayType))},
      {"failMessageKey", foundation::optionalJson(entry.failMessageKey)},
      {"timeBasedMessageKey", foundation::optionalJson(entry.timeBasedMessageKey)},
      {"showTimeBasedText", entry.showTimeBasedText},
      {"flameImageName", entry.flameImageName},
  };
}

}  // namespace widgets
