/*
 * Maps each mood to its raw name through one six-row table, in both directions, and turns a diary
 * entry into JSON with ISO 8601 dates. The provider's log lines, the view's picture names and the
 * mood hash all reach the names through rawValue.
 */
#include "widgets/binnacle/binnacle_entry.h"

#include <array>
#include <utility>

#include "foundation/json.h"

namespace widgets {
namespace {

constexpr std::array<std::pair<MoodType, std::string_view>, 6> kMoodNames = {{
    {MoodType::veryBad, "veryBad"},
    {MoodType::bad, "bad"},
    {MoodType::neutral, "neutral"},
    {MoodType::well, "well"},
    {MoodType::veryWell, "veryWell"},
    {MoodType::emptyDay, "emptyDay"},
}};

}  // namespace

std::string_view rawValue(MoodType mood) {
  for (const auto& [m, name] : kMoodNames) {
    if (m == mood) return name;
  }
  return "emptyDay";  // unreachable: every case is in the table
}

// A linear scan of the table; the provider turns the nullopt it gets for an unknown name into
// emptyDay.
std::optional<MoodType> moodTypeFromRawValue(std::string_view raw) {
  for (const auto& [m, name] : kMoodNames) {
    if (name == raw) return m;
  }
  return std::nullopt;
}

// Moods go out by raw name, so moodTypeFromRawValue can read them back; the configuration is not
// written.
foundation::Json toJson(const BinnacleEntry& entry) {
  foundation::Json days = foundation::Json::array();
  for (const MoodDay& day : entry.moodDays) {
    days.push_back({{"date", foundation::iso8601(day.date)},
                    {"dayLabel", day.dayLabel},
                    {"mood", rawValue(day.mood)}});
  }
  return foundation::Json{{"date", foundation::iso8601(entry.date)},
                          {"moodDays", std::move(days)},
                          {"hasUid", entry.hasUid}};
}

}  // namespace widgets
