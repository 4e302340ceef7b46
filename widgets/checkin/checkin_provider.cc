/*
 * Each request builds a fresh entry from the clock and the store, with nothing cached between
 * calls.
 */
#include "widgets/checkin/checkin_provider.h"

#include <utility>

#include "widgets/common/has_uid_in_user_defaults.h"

namespace widgets {

CheckinProvider::CheckinProvider(foundation::Calendar calendar, foundation::SuiteOpener& store)
    : calendar_(std::move(calendar)), store_(store) {}

CheckinSimpleEntry CheckinProvider::placeholder() const {
  // False is passed directly, so a placeholder never opens the shared store.
  return CheckinSimpleEntry{calendar_.now(), shared::ConfigurationIntent(), /*hasUid=*/false};
}

CheckinSimpleEntry CheckinProvider::entry(const shared::ConfigurationIntent& configuration) const {
  // Shared by snapshot and timeline, so both read the store on each call and build their entries
  // the same way.
  return CheckinSimpleEntry{calendar_.now(), configuration, hasUidInUserDefaults(store_)};
}

void CheckinProvider::getSnapshot(const shared::ConfigurationIntent& configuration,
                                  const std::function<void(CheckinSimpleEntry)>& completion) const {
  completion(entry(configuration));
}

void CheckinProvider::getTimeline(
    const shared::ConfigurationIntent& configuration,
    const std::function<void(ProviderTimeline<CheckinSimpleEntry>)>& completion) const {
  // A single entry with no reload date, which the adapter turns into a never-reload policy.
  completion(ProviderTimeline<CheckinSimpleEntry>{.entries = {entry(configuration)},
                                                  .reloadAfter = std::nullopt});
}

}  // namespace widgets
