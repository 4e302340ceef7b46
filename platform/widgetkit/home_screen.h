// What the home screen puts around a widget's content when it shows the widget: the content
// margins its OS version gives widgets and the plain background under whatever the content
// leaves bare. Used by the entry renderer on the extension's request thread; pure functions.
#pragma once

#include "device/device_environment.h"
#include "swiftui/geometry.h"
#include "swiftui/style.h"

namespace widgetkit {

// The margins the system puts around a home-screen widget's content: the view toolkit's
// default on iOS 17 and later (where the container background still fills the whole widget),
// none before, when a widget drew edge to edge.
swiftui::EdgeInsets widgetContentMargins(const device::OsVersion& os);

// What the home screen shows behind a widget's content where the content leaves it bare: the
// platform's plain widget background for the appearance.
swiftui::Color systemWidgetBackground(swiftui::ColorScheme scheme);

}  // namespace widgetkit
