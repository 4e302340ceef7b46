#include "widgets/affirmation/affirmation_widget.h"

#include <memory>
#include <utility>

#include "swiftui/view.h"
#include "widgets/affirmation/affirmation_widget_entry_view.h"

namespace widgets {

foundation::Json toJson(const AffirmationEntry& entry) {
  return foundation::Json{{"date", widgetkit::entryDateJson(entry.date)},
                          {"affirmation", widgetkit::optionalJson(entry.affirmation)},
                          {"colorName", widgetkit::optionalJson(entry.colorName)},
                          {"hasUid", entry.hasUid}};
}

AffirmationEntry AffirmationProvider::placeholder(const widgetkit::TimelineProviderContext&) {
  return AffirmationEntry{clock_.now(), placeholderAffirmation, defaultColorName,
                          /*hasUid=*/false};
}

void AffirmationProvider::getSnapshot(const widgetkit::TimelineProviderContext& context,
                                      SnapshotCompletion completion) {
  completion(placeholder(context));
}

void AffirmationProvider::getTimeline(const widgetkit::TimelineProviderContext& context,
                                      TimelineCompletion completion) {
  completion(widgetkit::Timeline<AffirmationEntry>{{placeholder(context)},
                                                   widgetkit::TimelineReloadPolicy::never()});
}

widgetkit::WidgetConfiguration Affirmation::body(const widgetkit::WidgetEnvironment& env) const {
  foundation::LogSink& log = env.log;
  auto content = [localizedString = env.localizedString,
                  os = env.osVersion](const AffirmationEntry& entry) {
    return affirmationWidgetContent(entry, localizedString, os);
  };
  return widgetkit::StaticConfiguration<AffirmationProvider>(
             kind, std::make_shared<AffirmationProvider>(env.clock), std::move(content))
      .configurationDisplayName("AFFIRMATION_WIDGET_TITLE")
      .description("AFFIRMATION_WIDGET_DESC")
      .supportedFamilies({widgetkit::WidgetFamily::kSystemMedium})
      .onBackgroundURLSessionEvents(
          backgroundSessionIdentifier,
          [&log](const std::string& identifier, std::function<void()>) {
            // The fetch client that finishes the events and calls the completion is not part of
            // the extension yet; the events are acknowledged in the log only.
            log.writeLine("[AffirmationWidget] Received background session event for identifier: " +
                          identifier);
          });
}

}  // namespace widgets
