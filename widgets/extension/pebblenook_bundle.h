// PebblenookBundle: the widget extension's list of widgets, in gallery order: check-in,
// streak, affirmation, mood diary. The timeline service evaluates its body whenever it needs
// the list; each evaluation creates the four widget values anew. Used by the extension's entry
// and by tests, on the request thread.
#pragma once

#include "widgetkit/widget.h"

namespace widgets {

class PebblenookBundle final : public widgetkit::WidgetBundle {
 public:
  widgetkit::WidgetList body(const widgetkit::WidgetEnvironment& env) const override;
};

}  // namespace widgets
