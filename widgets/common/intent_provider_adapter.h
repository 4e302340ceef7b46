// IntentProviderAdapter: the platform's intent timeline provider over a widget's decision
// logic. The check-in and mood diary declarations wrap their providers in it; it forwards each
// request (the context is never needed) and turns the logic's timeline into the platform's.
// Called by the timeline service on its request threads; holds nothing but the logic.
#pragma once

#include <utility>

#include "shared/configuration_intent.h"
#include "widgetkit/timeline.h"
#include "widgetkit/timeline_provider.h"
#include "widgets/common/provider_timeline.h"

namespace widgets {

// `Logic` has an `Entry` type, `placeholder()`, `getSnapshot(configuration, completion)` and
// `getTimeline(configuration, completion)` with a ProviderTimeline<Entry>.
template <typename Logic>
class IntentProviderAdapter final
    : public widgetkit::IntentTimelineProvider<typename Logic::Entry, shared::ConfigurationIntent> {
 public:
  using Entry = typename Logic::Entry;
  using Base = widgetkit::IntentTimelineProvider<Entry, shared::ConfigurationIntent>;

  explicit IntentProviderAdapter(Logic logic) : logic_(std::move(logic)) {}

  Entry placeholder(const widgetkit::TimelineProviderContext&) override {
    return logic_.placeholder();
  }
  void getSnapshot(const shared::ConfigurationIntent& configuration,
                   const widgetkit::TimelineProviderContext&,
                   typename Base::SnapshotCompletion completion) override {
    logic_.getSnapshot(configuration, completion);
  }
  void getTimeline(const shared::ConfigurationIntent& configuration,
                   const widgetkit::TimelineProviderContext&,
                   typename Base::TimelineCompletion completion) override {
    logic_.getTimeline(configuration, [&](ProviderTimeline<Entry> timeline) {
      completion(widgetkit::Timeline<Entry>{
          .entries = std::move(timeline.entries),
          .policy = timeline.reloadAfter
                        ? widgetkit::TimelineReloadPolicy::after(*timeline.reloadAfter)
                        : widgetkit::TimelineReloadPolicy::never()});
    });
  }

 private:
  Logic logic_;
};

}  // namespace widgets
