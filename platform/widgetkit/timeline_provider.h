// Timeline providers: the three requests the timeline service makes of a widget (placeholder,
// snapshot, timeline), in the two shapes of the platform: static providers and intent
// providers, which also receive the widget's configuration intent.
//
// A provider is a plain class holding what it was handed (clock, calendar, store opener, log
// sink); its decision logic does not depend on this header. The service calls the requests on
// threads of its own choosing. REQUIRED of a provider: each completion is called exactly once,
// before the request returns; the platform layer (widget_configuration.h) checks this and
// treats a request that broke it as failed.
#pragma once

#include <functional>

#include "widgetkit/timeline.h"
#include "widgetkit/widget_family.h"

namespace widgetkit {

// What the service tells a provider about the request. The product's providers never read it;
// it is passed so that the shape of the calls stays that of the platform.
struct TimelineProviderContext {
  WidgetFamily family = WidgetFamily::kSystemSmall;
  DisplaySize displaySize;
  bool isPreview = false;
};

template <TimelineEntry E>
class TimelineProvider {
 public:
  using Entry = E;
  using SnapshotCompletion = std::function<void(E)>;
  using TimelineCompletion = std::function<void(Timeline<E>)>;

  virtual ~TimelineProvider() = default;
  virtual E placeholder(const TimelineProviderContext& context) = 0;
  virtual void getSnapshot(const TimelineProviderContext& context,
                           SnapshotCompletion completion) = 0;
  virtual void getTimeline(const TimelineProviderContext& context,
                           TimelineCompletion completion) = 0;
};

// `Intent` is the widget's configuration intent type (shared::ConfigurationIntent for the
// product's intent-configured widgets); every request carries a fresh one.
template <TimelineEntry E, typename Intent>
class IntentTimelineProvider {
 public:
  using Entry = E;
  using Configuration = Intent;
  using SnapshotCompletion = std::function<void(E)>;
  using TimelineCompletion = std::function<void(Timeline<E>)>;

  virtual ~IntentTimelineProvider() = default;
  virtual E placeholder(const TimelineProviderContext& context) = 0;
  virtual void getSnapshot(const Intent& configuration, const TimelineProviderContext& context,
                           SnapshotCompletion completion) = 0;
  virtual void getTimeline(const Intent& configuration, const TimelineProviderContext& context,
                           TimelineCompletion completion) = 0;
};

}  // namespace widgetkit
