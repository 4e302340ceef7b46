// The mood diary's values: the mood of a day (MoodType), one day of the diary (MoodDay) and the
// timeline entry (BinnacleEntry). Built by BinnacleProvider on the thread of a request and
// drawn by BinnacleView; plain values, safe to copy and to read from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date.h"
#include "foundation/json_fwd.h"
#include "shared/configuration_intent.h"

namespace widgets {

enum class MoodType { veryBad, bad, neutral, well, veryWell, emptyDay };

// The raw value, which is the case name: "veryBad" ... "emptyDay".
std::string_view rawValue(MoodType mood);
// Only an exact, case-sensitive raw value makes a mood.
std::optional<MoodType> moodTypeFromRawValue(std::string_view raw);

struct MoodDay {
  std::string id;  // a random UUID, made with the record; never stored
  foundation::Date date;
  std::string dayLabel;
  MoodType mood = MoodType::emptyDay;
};

struct BinnacleEntry {
  foundation::Date date;
  std::vector<MoodDay> moodDays;              // oldest first
  shared::ConfigurationIntent configuration;  // carried along, never read
  bool hasUid = false;
};

// {"date", "moodDays": [{"date", "dayLabel", "mood"}], "hasUid"}.
foundation::Json toJson(const BinnacleEntry& entry);

}  // namespace widgets

// A mood hashes as its raw value.
template <>
struct std::hash<widgets::MoodType> {
  size_t operator()(widgets::MoodType mood) const noexcept {
    return std::hash<std::string_view>{}(widgets::rawValue(mood));
  }
};
