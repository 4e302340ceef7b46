#include "widgetkit/drawing_module.h"

#include <memory>
#include <optional>

#include "device/module.h"
#include "foundation/json.h"
#include "widgetkit/render_error.h"

namespace widgetkit {
namespace {

// The module's renderer, or why there is none. The module stays loaded for the process's life:
// its renderer keeps fonts and pictures that later renders reuse.
foundation::Result<EntryRenderer> loadDrawingModule(const std::string& bundlePath) {
  auto entry = device::moduleEntry(kDrawingModuleName, kDrawingModuleEntry,
                                   kWidgetRenderErrorDomain, "the drawing module");
  if (!entry) return entry.error();
  return reinterpret_cast<DrawingModuleEntry>(entry.value())(bundlePath);
}

}  // namespace

EntryRenderer drawingOnDemand(const std::string& bundlePath) {
  auto loaded = std::make_shared<std::optional<foundation::Result<EntryRenderer>>>();
  return
      [loaded, bundlePath](const RenderRequest& request, const ServedEntry& entry,
                           const WidgetEnvironment& env) -> foundation::Result<foundation::Json> {
        if (!*loaded) *loaded = loadDrawingModule(bundlePath);
        const foundation::Result<EntryRenderer>& renderer = **loaded;
        if (!renderer) return renderer.error();
        return (*renderer)(request, entry, env);
      };
}

}  // namespace widgetkit
