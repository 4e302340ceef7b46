// CheckinProvider: the check-in widget's decisions. It makes one entry per request, dated now,
// that says whether the host app has stored a user id; its timelines never ask to be
// refreshed, so the widget changes only when the host app reloads all timelines.
//
// Everything it touches is handed in (calendar with its clock, store opener), so it runs and is
// tested without the widget platform; the adapter in checkin_widget.cc forwards the timeline
// service's requests here. It logs nothing, keeps no state and takes no lock; every call
// completes before it returns.
#pragma once

#include <functional>

#include "foundation/calendar.h"
#include "foundation/user_defaults.h"
#include "shared/configuration_intent.h"
#include "widgets/checkin/checkin_entry.h"
#include "widgets/common/provider_timeline.h"

namespace widgets {

class CheckinProvider {
 public:
  using Entry = CheckinSimpleEntry;

  // `store` must outlive the provider; `calendar` carries the clock.
  CheckinProvider(foundation::Calendar calendar, foundation::SuiteOpener& store);

  // Dated now, no user id; the store is not read.
  CheckinSimpleEntry placeholder() const;
  // Dated now, with the stored user-id state.
  void getSnapshot(const shared::ConfigurationIntent& configuration,
                   const std::function<void(CheckinSimpleEntry)>& completion) const;
  // The snapshot's entry, alone, and no reload date.
  void getTimeline(
      const shared::ConfigurationIntent& configuration,
      const std::function<void(ProviderTimeline<CheckinSimpleEntry>)>& completion) const;

 private:
  CheckinSimpleEntry entry(const shared::ConfigurationIntent& configuration) const;

  foundation::Calendar calendar_;
  foundation::SuiteOpener& store_;
};

}  // namespace widgets
