// Affirmation: the declaration of the affirmation widget for the extension's widget bundle.
// Its body ties the kind "AffirmationWidget" to an AffirmationProvider built on the
// extension's services, to the entry view with its background and link, offers the medium
// family only, and hands the events of the background session
// "com.calmora.app.fetchAffirmationTask" to the fetch client. Creating it registers the
// locale-change observer that starts an extra fetch; a process holds one such registration,
// however often the bundle creates the declaration. Created by the bundle on the extension
// host's request thread.
#pragma once

#include <string>

#include "shared/widget_store_contract.h"
#include "widgetkit/widget.h"
#include "widgets/affirmation/affirmation_entry.h"
#include "widgets/affirmation/network_manager.h"

namespace widgets {

class Affirmation final : public widgetkit::Widget {
 public:
  explicit Affirmation(const widgetkit::WidgetEnvironment& environment);

  const std::string kind{shared::WidgetKinds::kAffirmation};
  const std::string backgroundSessionIdentifier = "com.calmora.app.fetchAffirmationTask";

  widgetkit::WidgetConfiguration body(
      const widgetkit::WidgetEnvironment& environment) const override;

  // The fetch client's services from the extension's; nothing when the environment offers no
  // background session, main queue or notifications (environments built for other widgets).
  static std::optional<NetworkManagerServices> fetchServices(
      const widgetkit::WidgetEnvironment& environment);
};

}  // namespace widgets
