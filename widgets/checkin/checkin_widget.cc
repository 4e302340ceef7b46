#include "widgets/checkin/checkin_widget.h"

#include <memory>
#include <utility>

#include "foundation/json.h"
#include "swiftui/view.h"
#include "widgetkit/widget_configuration.h"
#include "widgets/checkin/checkin_provider.h"
#include "widgets/checkin/checkin_view.h"
#include "widgets/common/intent_provider_adapter.h"
#include "widgets/common/widget_background.h"

namespace widgets {

widgetkit::WidgetConfiguration Checkin::body(const widgetkit::WidgetEnvironment& env) const {
  // The view reads the device as it is drawn; the platform evaluates the declaration afresh
  // for every request, so these are the device's values at that moment.
  auto content = [scheme = colorSchemeFor(env.appearance), locale = env.locale,
                  zone = env.calendar.timeZone(),
                  os = env.osVersion](const CheckinSimpleEntry& entry) {
    return CheckinEntryView{scheme, entry, locale, zone, os}.body();
  };
  auto provider = std::make_shared<IntentProviderAdapter<CheckinProvider>>(
      CheckinProvider(env.calendar, env.stores));
  return widgetkit::IntentConfiguration<IntentProviderAdapter<CheckinProvider>>(
             kind, std::move(provider), std::move(content))
      .configurationDisplayName("CHECKIN_WIDGET_TITLE")
      .description("CHECKIN_WIDGET_DESC")
      .supportedFamilies({widgetkit::WidgetFamily::kSystemMedium});
}

}  // namespace widgets
