// The mood diary widget's declaration, entry and provider. For now the provider answers every
// request with the placeholder entry, the sample week; reading the stored mood map and the
// midnight refresh come with the widget's own work. Called by the widget bundle and the
// timeline service, on the request thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/date.h"
#include "foundation/json.h"
#include "shared/configuration_intent.h"
#include "widgetkit/widget.h"

namespace widgets {

enum class MoodType { veryBad, bad, neutral, well, veryWell, emptyDay };

// The raw value, which is the case name: "veryBad" ... "emptyDay".
std::string_view rawValue(MoodType mood);
std::optional<MoodType> moodTypeFromRawValue(std::string_view raw);

struct MoodDay {
  std::string id;  // a random UUID, made with the record; never stored
  foundation::Date date;
  std::string dayLabel;
  MoodType mood = MoodType::emptyDay;
};

struct BinnacleEntry {
  foundation::Date date;
  std::vector<MoodDay> moodDays;
  shared::ConfigurationIntent configuration;  // carried along, never read
  bool hasUid = false;
};

// {"date", "moodDays": [{"date", "dayLabel", "mood"}], "hasUid"}.
foundation::Json toJson(const BinnacleEntry& entry);

class BinnacleProvider final
    : public widgetkit::IntentTimelineProvider<BinnacleEntry, shared::ConfigurationIntent> {
 public:
  // `env` must outlive the provider (calendar, locale and string table of the extension).
  explicit BinnacleProvider(const widgetkit::WidgetEnvironment& env) : env_(env) {}

  BinnacleEntry placeholder(const widgetkit::TimelineProviderContext& context) override;
  void getSnapshot(const shared::ConfigurationIntent& configuration,
                   const widgetkit::TimelineProviderContext& context,
                   SnapshotCompletion completion) override;
  void getTimeline(const shared::ConfigurationIntent& configuration,
                   const widgetkit::TimelineProviderContext& context,
                   TimelineCompletion completion) override;

  // The seven days, oldest first, with the sample moods.
  std::vector<MoodDay> generateSampleMoodDays() const;
  std::string makeDayLabel(foundation::Date date, const foundation::Calendar& calendar) const;

 private:
  const widgetkit::WidgetEnvironment& env_;
};

class Binnacle final : public widgetkit::Widget {
 public:
  const std::string kind = "Binnacle";
  widgetkit::WidgetConfiguration body(const widgetkit::WidgetEnvironment& env) const override;
};

}  // namespace widgets
