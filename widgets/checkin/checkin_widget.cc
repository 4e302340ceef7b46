#include "widgets/checkin/checkin_widget.h"

#include "swiftui/view.h"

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
  return widgetkit::IntentConfiguration(kind, std::make_shared<CheckinProvider>(env.clock),
                                        std::function<swiftui::View(const CheckinSimpleEntry&)>())
      .configurationDisplayName("CHECKIN_WIDGET_TITLE")
      .description("CHECKIN_WIDGET_DESC")
      .supportedFamilies({widgetkit::WidgetFamily::kSystemMedium});
}

}  // namespace widgets
