#include "widgets/common/widget_background.h"

#include <utility>

#include "widgetkit/widget_environment.h"

namespace widgets {

swiftui::ColorScheme colorSchemeFor(device::Appearance appearance) {
  return appearance == device::Appearance::kDark ? swiftui::ColorScheme::kDark
                                                 : swiftui::ColorScheme::kLight;
}

swiftui::View widgetBackground(swiftui::View content, swiftui::Color color,
                               const device::OsVersion& os) {
  if (widgetkit::supportsContainerBackground(os)) return content.containerBackground(color);
  return content.background(color);
}

}  // namespace widgets
