/*
 * Builds the bundle's widget list: each call to body makes fresh check-in, streak, affirmation and
 * binnacle widgets in that order. Only the affirmation widget receives the environment.
 */
#include "widgets/extension/pebblenook_bundle.h"

#include <memory>

#include "widgets/affirmation/affirmation_widget.h"
#include "widgets/binnacle/binnacle_widget.h"
#include "widgets/checkin/checkin_widget.h"
#include "widgets/streak/streak_widget.h"

namespace widgets {

widgetkit::WidgetList PebblenookBundle::body(const widgetkit::WidgetEnvironment& env) const {
  widgetkit::WidgetList widgets;
  widgets.push_back(std::make_unique<Checkin>());
  widgets.push_back(std::make_unique<Streak>());
  widgets.push_back(std::make_unique<Affirmation>(env));
  widgets.push_back(std::make_unique<Binnacle>());
  return widgets;
}

}  // namespace widgets
