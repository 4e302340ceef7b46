// The exported entry of the drawing module (see drawing_module.h).
#include <type_traits>

#include "widgetkit/drawing_module.h"
#include "widgetkit/entry_renderer.h"

extern "C" __attribute__((visibility("default"))) widgetkit::EntryRenderer
widgetkit_makeEntryRenderer(const std::string& bundlePath) {
  return widgetkit::makeEntryRenderer([bundlePath] { return bundlePath; });
}

// The entry's type is checked against the one the loader calls through.
static_assert(
    std::is_same_v<decltype(&widgetkit_makeEntryRenderer), widgetkit::DrawingModuleEntry>);
