// Streak: the declaration of the streak widget for the extension's widget bundle. Its body ties
// the kind "StreakWidget" to a StreakProvider built on the extension's services and to the
// entry view, offers the small family only, and makes a tap open the streak screen of the host
// app. The bundle creates it afresh whenever the platform needs the widget list, on the
// extension host's request thread.
#pragma once

#include <string>

#include "shared/widget_store_contract.h"
#include "widgetkit/widget.h"
#include "widgets/streak/streak_provider.h"

namespace widgets {

class Streak final : public widgetkit::Widget {
 public:
  const std::string kind{shared::WidgetKinds::kStreak};
  const std::string widgetURL = "calmoraapp://streak";

  widgetkit::WidgetConfiguration body(
      const widgetkit::WidgetEnvironment& environment) const override;

  // The store names the declaration hands its provider.
  static StreakStoreKeys providerKeys();
};

}  // namespace widgets
