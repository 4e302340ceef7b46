// The drawing module: the entry renderer (entry_renderer.h) built as a shared object beside
// the executables, with Cairo, Pango and the font stack behind it. An extension process loads
// it on its first "render" request, so that answering placeholders, snapshots and timelines
// starts without loading or relocating any drawing library. Used by the widget-bundle entry;
// on the extension's request thread.
#pragma once

#include <string>

#include "widgetkit/extension_host.h"

namespace widgetkit {

// The module's file name, looked up in the executable's folder.
inline constexpr const char* kDrawingModuleName = "libwidgetkit_drawing.so";

// The one symbol the module exports: makes its entry renderer over `bundlePath`.
inline constexpr const char* kDrawingModuleEntry = "widgetkit_makeEntryRenderer";
using DrawingModuleEntry = EntryRenderer (*)(const std::string& bundlePath);

// A renderer for `bundlePath` that loads the drawing module on its first call and forwards to
// its renderer from then on. When the module cannot be loaded, every render answers an error
// that says why. Fits EntryRendererFactory.
EntryRenderer drawingOnDemand(const std::string& bundlePath);

}  // namespace widgetkit
