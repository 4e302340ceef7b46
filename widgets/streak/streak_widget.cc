/*
 * Declares the streak widget's configuration. providerKeys copies the shared store contract's
 * names into a StreakStoreKeys. body builds a StreakProvider from these keys and the environment's
 * calendar, stores and log, and wraps it in StaticProviderAdapter for the static configuration. It
 * also supplies a content closure that renders each entry through StreakWidgetEntryView and
 * attaches the tap URL.
 */
#include "widgets/streak/streak_widget.h"

#include <memory>
#include <utility>

#include "foundation/json.h"
#include "shared/widget_store_contract.h"
#include "swiftui/view.h"
#include "widgetkit/widget_configuration.h"
#include "widgets/common/static_provider_adapter.h"
#include "widgets/streak/streak_view.h"

namespace widgets {
using StreakTimelineProvider = StaticProviderAdapter<StreakProvider, StreakEntry>;

// Each field is a std::string copy of a contract constant, so the provider owns its keys.
StreakStoreKeys Streak::providerKeys() {
  using shared::WidgetStoreContract;
  return StreakStoreKeys{
      .userDefaultsSuiteName = std::string(WidgetStoreContract::kSuiteName),
      .streakDataKey = std::string(WidgetStoreContract::kStreakDataKey),
      .successImageIndexKey = std::string(WidgetStoreContract::kStreakImageIndexKey),
      .failImageIndexKey = std::string(WidgetStoreContract::kStreakFailImageIndexKey),
      .successIndexLastUpdateDateKey =
          std::string(WidgetStoreContract::kSuccessIndexLastUpdateDateKey),
      .failIndexLastUpdateDateKey = std::string(WidgetStoreContract::kFailIndexLastUpdateDateKey),
  };
}

widgetkit::WidgetConfiguration Streak::body(const widgetkit::WidgetEnvironment& environment) const {
  // A new provider is made on every body call and handed over to the configuration by move.
  auto provider = std::make_shared<StreakTimelineProvider>(
      StreakProvider(providerKeys(), environment.calendar, environment.stores, environment.log));

  // Decided once per body call and captured by value, so every entry the closure renders uses the
  // same choice.
  const bool containerBackground = widgetkit::supportsContainerBackground(environment.osVersion);
  // The URL is copied into the closure rather than reached through this, so rendering does not
  // depend on the Streak object staying alive.
  auto content = [containerBackground, url = widgetURL](const StreakEntry& entry) {
    // The picture is the background: where the OS asks for a container background it gets a
    // clear one, and the view reaches past the content margins the OS then adds.
    swiftui::View view =
        StreakWidgetEntryView{entry, /*applyNegativePadding=*/containerBackground}.body();
    // A clear container background lets the view's own image serve as the widget's background.
    if (containerBackground) view = view.containerBackground(swiftui::Color::clear());
    return view.widgetURL(url);
  };

  return widgetkit::StaticConfiguration<StreakTimelineProvider>(kind, std::move(provider),
                                                                std::move(content))
      .configurationDisplayName("STREAK_WIDGET_TITLE")
      .description("STREAK_WIDGET_DESC")
      .supportedFamilies({widgetkit::WidgetFamily::kSystemSmall});
}

}  // namespace widgets
