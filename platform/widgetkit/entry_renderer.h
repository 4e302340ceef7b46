// Draws a widget extension's entries for the device's "render" requests: lays the entry's view
// out at the requested size, in the device's appearance and with the home screen's content
// margins and background (home_screen.h), with pictures from the extension bundle's asset
// catalogue, texts from its string tables and Pango text metrics, then writes the PNG and,
// when asked, the layout dump. It runs on the extension's request thread. Drawing services
// are created on the first render and kept for the next ones. The extension process reaches
// this through the drawing module (drawing_module.h), so that a process that only answers
// timelines never loads the drawing libraries; tests link it directly.
#pragma once

#include <functional>
#include <string>

#include "widgetkit/extension_host.h"

namespace widgetkit {

// The extension bundle folder the renderer reads (in the extension process, the one the
// widget-bundle entry located). Called once, on the first render.
using BundleLocator = std::function<std::string()>;

// A renderer over the bundle `locate` names. Replies {"png", "layout" (path or null),
// "pixelWidth", "pixelHeight", "scale", "size" {"width", "height"} in points, "colorScheme",
// "contentMargins", "hasView"}. Writes both files or neither: the PNG and the dump are made in
// memory first and put in place with a rename each.
EntryRenderer makeEntryRenderer(BundleLocator locate);

}  // namespace widgetkit
