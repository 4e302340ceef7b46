// The check-in widget's declaration, entry and provider. For now the provider answers every
// request with the placeholder entry (no user id, so the icons are not links yet); reading the
// stored user id comes with the provider's own work. The declaration draws every entry with
// CheckinEntryView. Called by the widget bundle and the timeline service, on the request thread.
#pragma once

#include <string>

#include "foundation/date.h"
#include "foundation/json.h"
#include "shared/configuration_intent.h"
#include "widgetkit/widget.h"

namespace widgets {

struct CheckinSimpleEntry {
  foundation::Date date;
  shared::ConfigurationIntent configuration;  // carried along, never read
  bool hasUid = false;
};

// {"date", "hasUid"}: the configuration has no fields to show.
foundation::Json toJson(const CheckinSimpleEntry& entry);

class CheckinProvider final
    : public widgetkit::IntentTimelineProvider<CheckinSimpleEntry, shared::ConfigurationIntent> {
 public:
  explicit CheckinProvider(const foundation::Clock& clock) : clock_(clock) {}

  CheckinSimpleEntry placeholder(const widgetkit::TimelineProviderContext& context) override;
  void getSnapshot(const shared::ConfigurationIntent& configuration,
                   const widgetkit::TimelineProviderContext& context,
                   SnapshotCompletion completion) override;
  void getTimeline(const shared::ConfigurationIntent& configuration,
                   const widgetkit::TimelineProviderContext& context,
                   TimelineCompletion completion) override;

 private:
  const foundation::Clock& clock_;
};

class Checkin final : public widgetkit::Widget {
 public:
  const std::string kind = "Checkin";
  widgetkit::WidgetConfiguration body(const widgetkit::WidgetEnvironment& env) const override;
};

}  // namespace widgets
