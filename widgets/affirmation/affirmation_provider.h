// AffirmationProvider: the affirmation widget's decisions. With a user id stored it decides,
// at most once per calendar day, to start the fetch of a new affirmation (keeping the time of
// that decision in the store), and builds two entries, now and the next local midnight, from
// the affirmation record that is in the store at that moment; without one it shows the
// localized invitation to open the app and fetches nothing.
//
// Everything it touches is handed in (calendar with its clock, store opener, log sink, string
// table, and the call that starts a fetch), so it runs and is tested without the widget
// platform; the adapter in affirmation_widget.h forwards the timeline service's requests here.
// It keeps no state between calls and takes no lock: the service may call it from any thread.
// The fetch is started without waiting for it; every call completes before it returns.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/date.h"
#include "foundation/log.h"
#include "foundation/user_defaults.h"
#include "shared/widget_store_contract.h"
#include "widgets/affirmation/affirmation_entry.h"

namespace widgets {

struct AffirmationTimeline {
  std::vector<AffirmationEntry> entries;
  foundation::Date reloadAfter;
};

class AffirmationProvider {
 public:
  using LocalizedString = std::function<std::string(std::string_view key)>;

  // `store` and `log` must outlive the provider. `fetchAffirmation` starts a fetch and returns
  // at once.
  AffirmationProvider(foundation::Calendar calendar, foundation::SuiteOpener& store,
                      foundation::LogSink& log, LocalizedString localizedString,
                      std::function<void()> fetchAffirmation);

  const std::string placeholderAffirmation = kAffirmationPlaceholder;
  const std::string defaultColorName = "blush";
  const std::string userDefaultsSuiteName{shared::WidgetStoreContract::kSuiteName};
  const std::string affirmationDataKey{shared::WidgetStoreContract::kAffirmationDataKey};
  const std::string affirmationLastFetchKey{
      shared::WidgetStoreContract::kAffirmationLastFetchTimeKey};
  const std::string userDefaultsUidKey{shared::WidgetStoreContract::kUidKey};
  static constexpr const char* kPlaceholderNoUidKey = "AFFIRMATION_PLACEHOLDER_NO_UID";

  // The built-in affirmation, without a user id; logs nothing and reads nothing.
  AffirmationEntry placeholder() const;
  // The placeholder entry, whatever the store holds.
  void getSnapshot(const std::function<void(AffirmationEntry)>& completion) const;
  // Two entries (now, next local midnight) and a reload after that midnight; may start a fetch.
  void getTimeline(const std::function<void(AffirmationTimeline)>& completion) const;

  // The steps the timeline is made of, open to tests.
  std::optional<foundation::Date> readLastFetchTime() const;
  struct StoredAffirmation {
    std::optional<std::string> text;
    std::optional<std::string> color;
  };
  StoredAffirmation readStoredAffirmation() const;
  foundation::Date nextUpdateDate(foundation::Date now) const;

 private:
  void log(std::string_view line) const;

  foundation::Calendar calendar_;
  foundation::SuiteOpener& store_;
  foundation::LogSink& log_;
  LocalizedString localizedString_;
  std::function<void()> fetchAffirmation_;
};

}  // namespace widgets
