#include "widgetkit/home_screen.h"

#include "swiftui/layout.h"
#include "widgetkit/widget_environment.h"

namespace widgetkit {

swiftui::EdgeInsets widgetContentMargins(const device::OsVersion& os) {
  if (!supportsContainerBackground(os)) return {};
  return swiftui::EdgeInsets::all(swiftui::kDefaultWidgetContentMargin);
}

swiftui::Color systemWidgetBackground(swiftui::ColorScheme scheme) {
  // White in light mode; in dark mode the raised near-black of the platform's grouped surfaces,
  // so that a widget stays visible against a black wallpaper.
  return scheme == swiftui::ColorScheme::kDark
             ? swiftui::Color::sRGB(28 / 255.0, 28 / 255.0, 30 / 255.0)
             : swiftui::Color::white();
}

}  // namespace widgetkit
