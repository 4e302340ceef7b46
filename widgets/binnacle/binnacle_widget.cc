/*
 * Assembles the mood diary widget's configuration from the environment: a BinnacleProvider wrapped
 * in the intent adapter supplies entries, and a content closure turns each entry into its view.
 */
#include "widgets/binnacle/binnacle_widget.h"

#include <memory>
#include <utility>

#include "foundation/json.h"
#include "swiftui/view.h"
#include "widgetkit/widget_configuration.h"
#include "widgets/binnacle/binnacle_provider.h"
#include "widgets/binnacle/binnacle_view.h"
#include "widgets/common/intent_provider_adapter.h"
#include "widgets/common/widget_background.h"

namespace widgets {

widgetkit::WidgetConfiguration Binnacle::body(const widgetkit::WidgetEnvironment& env) const {
  // The scheme and OS version are captured by value when body runs, so every entry drawn from this
  // configuration uses the values of that moment.
  auto content = [scheme = colorSchemeFor(env.appearance),
                  os = env.osVersion](const BinnacleEntry& entry) {
    return binnacleWidgetContent(entry, scheme, os);
  };
  auto provider = std::make_shared<IntentProviderAdapter<BinnacleProvider>>(
      BinnacleProvider(env.calendar, env.locale, env.stores, env.log, env.localizedString));
  return widgetkit::IntentConfiguration<IntentProviderAdapter<BinnacleProvider>>(
             kind, std::move(provider), std::move(content))
      .configurationDisplayName("BINNACLE_WIDGET_TITLE")
      .description("BINNACLE_WIDGET_DESC")
      .supportedFamilies({widgetkit::WidgetFamily::kSystemMedium});
}

}  // namespace widgets
