/*
 * Maps appearance to a colour scheme and the scheme to the plain background colour. Two overloads,
 * one for a colour and one for a view, use the OS version to decide how that background is
 * attached.
 */
#include "widgets/common/widget_background.h"

#include <utility>

#include "widgetkit/widget_environment.h"
#include "widgets/common/color_from_hex.h"

namespace widgets {

swiftui::ColorScheme colorSchemeFor(device::Appearance appearance) {
  // Any appearance other than dark maps to light.
  return appearance == device::Appearance::kDark ? swiftui::ColorScheme::kDark
                                                 : swiftui::ColorScheme::kLight;
}

swiftui::Color plainWidgetBackgroundColor(swiftui::ColorScheme scheme) {
  return scheme == swiftui::ColorScheme::kDark ? colorFromHex("242E33") : colorFromHex("FAF6F2");
}

swiftui::View widgetBackground(swiftui::View content, swiftui::Color background,
                               const device::OsVersion& os) {
  // When the OS version does not support a container background, the background is drawn behind
  // the content instead.
  if (widgetkit::supportsContainerBackground(os)) return content.containerBackground(background);
  return content.background(background);
}

swiftui::View widgetBackground(swiftui::View content, swiftui::View background,
                               const device::OsVersion& os) {
  if (widgetkit::supportsContainerBackground(os)) {
    return content.containerBackground(std::move(background));
  }
  return content.background(std::move(background));
}

}  // namespace widgets
