// What the widget views read from the device as they are drawn: the colour scheme of the
// system's appearance, the plain background colour, and whether the OS takes a widget's
// background as a container background (iOS 17 and later) or the widget must draw it behind its
// content. The affirmation, check-in and mood diary views call widgetBackground; the widget
// declarations build these views in their content, on the extension's request thread.
#pragma once

#include "device/device_environment.h"
#include "swiftui/style.h"
#include "swiftui/view.h"

namespace widgets {

// The colour scheme views draw in for the device's appearance.
swiftui::ColorScheme colorSchemeFor(device::Appearance appearance);

// The plain background the check-in and mood diary widgets share, by colour scheme.
swiftui::Color plainWidgetBackgroundColor(swiftui::ColorScheme scheme);

// `content` with `background` (a colour or a view such as a picture) as its widget background:
// as the container background, centred, where the OS offers one (it then also fills the content
// margins); before iOS 17 drawn behind the content, centred, filling the content's bounds.
swiftui::View widgetBackground(swiftui::View content, swiftui::Color background,
                               const device::OsVersion& os);
swiftui::View widgetBackground(swiftui::View content, swiftui::View background,
                               const device::OsVersion& os);

}  // namespace widgets
