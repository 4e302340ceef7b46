#include "widgets/checkin/checkin_widget.h"

#include <memory>
#include <utility>

#include "swiftui/view.h"
#include "widgets/checkin/checkin_entry_view.h"
#include "widgets/common/widget_background.h"

namespace widgets {

foundation::Json toJson(const CheckinSimpleEntry& entry) {
  return foundation::Json{{"date", widgetkit::entryDateJson(entry.date)}, {"hasUid", entry.hasUid}};
}

CheckinSimpleEntry CheckinProvider::placeholder(const widgetkit::TimelineProviderContext&) {
  return CheckinSimpleEntry{clock_.now(), shared::ConfigurationIntent(), /*hasUid=*/false};
}

void CheckinProvider::getSnapshot(const shared::ConfigurationIntent&,
                                  const widgetkit::TimelineProviderContext& context,
                                  SnapshotCompletion completion) {
  completion(placeholder(context));
}

void CheckinProvider::getTimeline(const shared::ConfigurationIntent&,
                                  const widgetkit::TimelineProviderContext& context,
                                  TimelineCompletion completion) {
  completion(widgetkit::Timeline<CheckinSimpleEntry>{{placeholder(context)},
                                                     widgetkit::TimelineReloadPolicy::never()});
}

widgetkit::WidgetConfiguration Checkin::body(const widgetkit::WidgetEnvironment& env) const {
  // The view reads the device as it is drawn; the platform evaluates the declaration afresh
  // for every request, so these are the device's values at that moment.
  auto content = [scheme = colorSchemeFor(env.appearance), locale = env.locale,
                  zone = env.calendar.timeZone(),
                  os = env.osVersion](const CheckinSimpleEntry& entry) {
    return CheckinEntryView{scheme, entry, locale, zone, os}.body();
  };
  return widgetkit::IntentConfiguration<CheckinProvider>(
             kind, std::make_shared<CheckinProvider>(env.clock), std::move(content))
      .configurationDisplayName("CHECKIN_WIDGET_TITLE")
      .description("CHECKIN_WIDGET_DESC")
      .supportedFamilies({widgetkit::WidgetFamily::kSystemMedium});
}

}  // namespace widgets
