#include "widgets/binnacle/binnacle_widget.h"

#include <array>
#include <cstdio>
#include <random>
#include <memory>
#include <utility>

#include "swiftui/view.h"
#include "widgets/binnacle/binnacle_view.h"
#include "widgets/common/widget_background.h"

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

// The sample week, k = 0 (today) to 6 (six days before today).
constexpr std::array<MoodType, 7> kSampleMoods = {
    MoodType::well,    MoodType::emptyDay, MoodType::veryBad, MoodType::bad,
    MoodType::neutral, MoodType::well,     MoodType::veryWell};

std::string randomUuid() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  uint64_t hi = generator(), lo = generator();
  hi = (hi & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;  // version 4
  lo = (lo & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xffff), static_cast<unsigned>(hi & 0xffff),
                static_cast<unsigned>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xffffffffffffULL));
  return text;
}

}  // namespace

std::string_view rawValue(MoodType mood) {
  for (const auto& [m, name] : kMoodNames) {
    if (m == mood) return name;
  }
  return "emptyDay";
}

std::optional<MoodType> moodTypeFromRawValue(std::string_view raw) {
  for (const auto& [m, name] : kMoodNames) {
    if (name == raw) return m;
  }
  return std::nullopt;
}

foundation::Json toJson(const BinnacleEntry& entry) {
  foundation::Json days = foundation::Json::array();
  for (const MoodDay& day : entry.moodDays) {
    days.push_back({{"date", widgetkit::entryDateJson(day.date)},
                    {"dayLabel", day.dayLabel},
                    {"mood", rawValue(day.mood)}});
  }
  return foundation::Json{{"date", widgetkit::entryDateJson(entry.date)},
                          {"moodDays", std::move(days)},
                          {"hasUid", entry.hasUid}};
}

std::string BinnacleProvider::makeDayLabel(foundation::Date date,
                                           const foundation::Calendar& calendar) const {
  if (calendar.isDateInToday(date)) return env_.localizedString("TODAY_LABEL");
  if (calendar.isDateInYesterday(date)) return env_.localizedString("YESTERDAY_LABEL");
  std::string weekday = foundation::capitalized(
      foundation::formatDate(date, "E", env_.locale, calendar.timeZone()), env_.locale);
  if (foundation::graphemeCount(weekday) < 4) return weekday;
  auto language = env_.locale.languageCode();
  if (language == "es" || language == "fr") return foundation::graphemePrefix(weekday, 3);
  return weekday;
}

std::vector<MoodDay> BinnacleProvider::generateSampleMoodDays() const {
  const foundation::Calendar& calendar = env_.calendar;
  foundation::Date start = calendar.startOfDay(calendar.now());
  std::vector<MoodDay> days;
  for (int k = 0; k < 7; ++k) {
    foundation::Date day = calendar.addingDays(start, -k);
    days.push_back(MoodDay{randomUuid(), day, makeDayLabel(day, calendar), kSampleMoods[k]});
  }
  return {days.rbegin(), days.rend()};
}

BinnacleEntry BinnacleProvider::placeholder(const widgetkit::TimelineProviderContext&) {
  return BinnacleEntry{env_.clock.now(), generateSampleMoodDays(), shared::ConfigurationIntent(),
                       /*hasUid=*/false};
}

void BinnacleProvider::getSnapshot(const shared::ConfigurationIntent&,
                                   const widgetkit::TimelineProviderContext& context,
                                   SnapshotCompletion completion) {
  completion(placeholder(context));
}

void BinnacleProvider::getTimeline(const shared::ConfigurationIntent&,
                                   const widgetkit::TimelineProviderContext& context,
                                   TimelineCompletion completion) {
  completion(widgetkit::Timeline<BinnacleEntry>{{placeholder(context)},
                                                widgetkit::TimelineReloadPolicy::never()});
}

widgetkit::WidgetConfiguration Binnacle::body(const widgetkit::WidgetEnvironment& env) const {
  auto content = [scheme = colorSchemeFor(env.appearance),
                  os = env.osVersion](const BinnacleEntry& entry) {
    return binnacleWidgetContent(entry, scheme, os);
  };
  return widgetkit::IntentConfiguration<BinnacleProvider>(
             kind, std::make_shared<BinnacleProvider>(env), std::move(content))
      .configurationDisplayName("BINNACLE_WIDGET_TITLE")
      .description("BINNACLE_WIDGET_DESC")
      .supportedFamilies({widgetkit::WidgetFamily::kSystemMedium});
}

}  // namespace widgets
