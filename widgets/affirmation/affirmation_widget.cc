/*
 * Wires the affirmation widget to the extension's environment. fetchServices gives the fetch
 * client's services only when the environment has both a transfer service and a main queue. The
 * constructor also needs a notification center, and then registers a locale-change observer keyed
 * by kind. body builds the provider, the content closure and the background-session handler from
 * the same services. Every fetch goes through NetworkManager::shared, so all callers use the one
 * instance built from the first services passed to it.
 */
#include "widgets/affirmation/affirmation_widget.h"

#include <memory>
#include <utility>

#include "foundation/json.h"
#include "foundation/notification_center.h"
#include "swiftui/view.h"
#include "widgetkit/widget_configuration.h"
#include "widgets/affirmation/affirmation_provider.h"
#include "widgets/affirmation/affirmation_view.h"
#include "widgets/common/static_provider_adapter.h"

namespace widgets {
using AffirmationTimelineProvider = StaticProviderAdapter<AffirmationProvider, AffirmationEntry>;

std::optional<NetworkManagerServices> Affirmation::fetchServices(
    const widgetkit::WidgetEnvironment& env) {
  if (!env.transfers || !env.mainQueue) return std::nullopt;
  // The widget center is captured by reference, so it must outlive every copy of these services.
  return NetworkManagerServices{
      .stores = env.stores,
      .infoDictionary = env.infoDictionary,
      .locale = env.locale,
      .timeZone = env.calendar.timeZone(),
      .clock = env.clock,
      .log = env.log,
      .mainQueue = *env.mainQueue,
      .reloadTimelines =
          [&center = env.widgetCenter](std::string_view kind) { center.reloadTimelines(kind); },
      .transfers = *env.transfers,
  };
}

Affirmation::Affirmation(const widgetkit::WidgetEnvironment& env) {
  auto services = fetchServices(env);
  // Without services or a notification center, no observer is registered and construction simply
  // ends.
  if (!services || !env.notificationCenter) return;
  // One registration per process: the bundle creates this declaration for every request, and
  // a locale change should start one fetch, not one per request served so far.
  env.notificationCenter->addObserver(
      foundation::kCurrentLocaleDidChangeNotification, *env.mainQueue,
      [services = *services, kind = kind] {
        services.log.writeLine(
            "[AffirmationWidget] NSLocale.currentLocaleDidChangeNotification received. Fetching "
            "new affirmation and reloading timeline for kind: " +
            kind + ".");
        // shared ignores the captured services once the instance exists; they matter only if this
        // call is the first.
        NetworkManager::shared(services).fetchAffirmation();
      },
      /*identity=*/kind);
}

widgetkit::WidgetConfiguration Affirmation::body(const widgetkit::WidgetEnvironment& env) const {
  std::optional<NetworkManagerServices> services = fetchServices(env);
  // With no services the fetch stays empty, and the provider then never calls it.
  std::function<void()> fetch;
  if (services)
    fetch = [services = *services] { NetworkManager::shared(services).fetchAffirmation(); };
  // A new provider is built on each body call; it keeps no state, so nothing carries over between
  // them.
  auto provider = std::make_shared<AffirmationTimelineProvider>(AffirmationProvider(
      env.calendar, env.stores, env.log, env.localizedString, std::move(fetch)));

  auto content = [localizedString = env.localizedString,
                  os = env.osVersion](const AffirmationEntry& entry) {
    return affirmationWidgetContent(entry, localizedString, os);
  };

  // The log is captured by reference in the session handler below, so env.log must outlive the
  // configuration.
  foundation::LogSink& log = env.log;
  return widgetkit::StaticConfiguration<AffirmationTimelineProvider>(kind, std::move(provider),
                                                                     std::move(content))
      .configurationDisplayName("AFFIRMATION_WIDGET_TITLE")
      .description("AFFIRMATION_WIDGET_DESC")
      .supportedFamilies({widgetkit::WidgetFamily::kSystemMedium})
      .onBackgroundURLSessionEvents(
          backgroundSessionIdentifier,
          [&log, services](const std::string& identifier, std::function<void()> completion) {
            log.writeLine("[AffirmationWidget] Received background session event for identifier: " +
                          identifier);
            // Without services the completion is dropped uncalled.
            if (!services) return;
            // Creating the shared instance re-creates the session, which takes the events; a
            // handler stored before is dropped uncalled.
            NetworkManager::shared(*services).backgroundCompletionHandler = std::move(completion);
          });
}

}  // namespace widgets
