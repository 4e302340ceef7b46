// Binnacle: the declaration of the mood diary widget for the extension's widget bundle. Its
// body ties the kind "Binnacle" to a BinnacleProvider built on the extension's services and to
// the entry view, offers the medium family only, and makes a tap open the diary in the host app
// when a user id is stored. The bundle creates it afresh whenever the platform needs the widget
// list, on the extension host's request thread.
#pragma once

#include <string>

#include "shared/widget_store_contract.h"
#include "widgetkit/widget.h"

namespace widgets {

class Binnacle final : public widgetkit::Widget {
 public:
  const std::string kind{shared::WidgetKinds::kBinnacle};
  widgetkit::WidgetConfiguration body(const widgetkit::WidgetEnvironment& env) const override;
};

}  // namespace widgets
