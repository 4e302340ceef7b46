// StaticProviderAdapter: the platform's timeline provider over a widget's decision logic for a
// static configuration. The streak and affirmation declarations wrap their providers in it; it
// forwards each request (the context is never needed) and turns the logic's timeline, its
// entries and the date after which to ask again, into the platform's. Called by the timeline
// service on its request threads; holds nothing but the logic.
#pragma once

#include <utility>

#include "widgetkit/timeline.h"
#include "widgetkit/timeline_provider.h"

namespace widgets {

// `Logic` has `placeholder()`, `getSnapshot(completion)` and `getTimeline(completion)`, whose
// timeline holds `entries` and a `reloadAfter` date.
template <typename Logic, typename Entry>
class StaticProviderAdapter final : public widgetkit::TimelineProvider<Entry> {
 public:
  using Base = widgetkit::TimelineProvider<Entry>;

  explicit StaticProviderAdapter(Logic logic) : logic_(std::move(logic)) {}

  Entry placeholder(const widgetkit::TimelineProviderContext&) override {
    return logic_.placeholder();
  }
  void getSnapshot(const widgetkit::TimelineProviderContext&,
                   typename Base::SnapshotCompletion completion) override {
    logic_.getSnapshot(completion);
  }
  void getTimeline(const widgetkit::TimelineProviderContext&,
                   typename Base::TimelineCompletion completion) override {
    logic_.getTimeline([&](auto timeline) {
      completion(widgetkit::Timeline<Entry>{
          .entries = std::move(timeline.entries),
          .policy = widgetkit::TimelineReloadPolicy::after(timeline.reloadAfter)});
    });
  }

 private:
  Logic logic_;
};

}  // namespace widgets
