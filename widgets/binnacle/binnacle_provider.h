// BinnacleProvider: the mood diary's decisions. From the mood map that the host app stores
// (day "yyyy-MM-dd" -> mood name) it builds the last seven days of the device calendar, oldest
// first, each with a short label and a mood, and asks to be refreshed at the coming local
// midnight so that the days move on by one. Any failure to read the map ends in seven empty
// days and a log line; the widget never shows an error.
//
// Everything it touches is handed in (calendar with its clock and zone, locale, store opener,
// log sink, string lookup), so it runs and is tested without the widget platform; the adapter
// in binnacle_widget.cc forwards the timeline service's requests here. It keeps no state
// between calls and takes no lock; every call completes before it returns.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/date.h"
#include "foundation/log.h"
#include "foundation/user_defaults.h"
#include "shared/configuration_intent.h"
#include "shared/widget_store_contract.h"
#include "widgets/binnacle/binnacle_entry.h"
#include "widgets/common/provider_timeline.h"

namespace widgets {

// The text of a localization key in the extension's tables for the device's locale.
using StringLookup = std::function<std::string(std::string_view key)>;

class BinnacleProvider {
 public:
  using Entry = BinnacleEntry;

  // `store` and `log` must outlive the provider; `calendar` carries the clock and the zone.
  BinnacleProvider(foundation::Calendar calendar, foundation::Locale locale,
                   foundation::SuiteOpener& store, foundation::LogSink& log,
                   StringLookup localizedString);

  const std::string userDefaultsSuiteName{shared::WidgetStoreContract::kSuiteName};
  const std::string moodsDataKey{shared::WidgetStoreContract::kMoodsDataKey};

  // The sample week, no user id; touches neither the store nor the log.
  BinnacleEntry placeholder() const;
  // The sample week with the stored user-id state; the mood map is not read.
  void getSnapshot(const shared::ConfigurationIntent& configuration,
                   const std::function<void(BinnacleEntry)>& completion) const;
  // The stored week, and a reload at the coming local midnight.
  void getTimeline(const shared::ConfigurationIntent& configuration,
                   const std::function<void(ProviderTimeline<BinnacleEntry>)>& completion) const;

  // The steps the entries are made of, open to tests. Every list is oldest first.
  std::vector<MoodDay> readMoodDataFromUserDefaults() const;
  std::vector<MoodDay> generateEmptyMoodDays() const;
  std::vector<MoodDay> generateSampleMoodDays() const;
  std::string makeDayLabel(foundation::Date date, const foundation::Calendar& calendar) const;
  // The start of the day after the one that holds `now`, in the device calendar.
  foundation::Date nextMidnight(foundation::Date now) const;

 private:
  void log(std::string_view line) const;

  foundation::Calendar calendar_;
  foundation::Locale locale_;
  foundation::SuiteOpener& store_;
  foundation::LogSink& log_;
  StringLookup localizedString_;
};

}  // namespace widgets
