// Checkin: the declaration of the check-in widget for the extension's widget bundle. Its body
// ties the kind "Checkin" to a CheckinProvider built on the extension's services and to the
// entry view, and offers the medium family only; the widget as a whole carries no link (each
// icon has its own). The bundle creates it afresh whenever the platform needs the widget list,
// on the extension host's request thread.
#pragma once

#include <string>

#include "shared/widget_store_contract.h"
#include "widgetkit/widget.h"

namespace widgets {

class Checkin final : public widgetkit::Widget {
 public:
  const std::string kind{shared::WidgetKinds::kCheckin};
  widgetkit::WidgetConfiguration body(const widgetkit::WidgetEnvironment& env) const override;
};

}  // namespace widgets
