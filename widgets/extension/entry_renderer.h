// Draws the widget extension's entries for the device's "render" requests: lays the entry's
// view out at the requested size, in the device's appearance and with the content margins its
// OS version gives widgets, with pictures from the extension bundle's asset catalogue, texts
// from its string tables and Pango text metrics, then writes the PNG and, when asked, the
// layout dump. The extension's `main` plugs it into the widget-bundle entry; it runs on the
// extension's request thread. Drawing services are created on the first render, so a process
// that only answers timelines never loads them.
#pragma once

#include <functional>
#include <string>

#include "device/device_environment.h"
#include "swiftui/geometry.h"
#include "swiftui/style.h"
#include "widgetkit/extension_host.h"

namespace widgets {

// The margins the system puts around a home-screen widget's content: the view toolkit's
// default on iOS 17 and later (where the container background still fills the whole widget),
// none before, when a widget drew edge to edge.
swiftui::EdgeInsets widgetContentMargins(const device::OsVersion& os);

// What the home screen shows behind a widget's content where the content leaves it bare: the
// platform's plain widget background for the appearance.
swiftui::Color systemWidgetBackground(swiftui::ColorScheme scheme);

// The extension bundle folder the renderer reads (in the extension process, the one the
// widget-bundle entry located). Called once, on the first render.
using BundleLocator = std::function<std::string()>;

// A renderer over the bundle `locate` names. Replies {"png", "layout" (path or null),
// "pixelWidth", "pixelHeight", "scale", "size" {"width", "height"} in points, "colorScheme",
// "contentMargins", "hasView"}. Writes both files or neither: the PNG and the dump are made in
// memory first and put in place with a rename each.
widgetkit::EntryRenderer makeEntryRenderer(BundleLocator locate);

}  // namespace widgets
