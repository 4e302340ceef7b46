#include "widgetkit/drawing_module.h"

#include <malloc.h>

#include <memory>
#include <optional>

#include "device/module.h"
#include "foundation/json.h"
#include "widgetkit/render_error.h"

namespace widgetkit {
namespace {

constexpr int kCanvasMapThreshold = 128 * 1024;  // glibc's own initial threshold

// The module's renderer, or why there is none. The module stays loaded for the process's life:
// its renderer keeps fonts and pictures that later renders reuse.
foundation::Result<EntryRenderer> loadDrawingModule(const std::string& bundlePath) {
  // Each picture is drawn on a canvas of its own (2.2 MB for a medium widget at 3x), freed once
  // it is written. glibc raises its threshold for mapping blocks of their own when the first
  // such block is freed, so later canvases came from the heap and stayed resident after their
  // picture; at its initial value, fixed, every canvas goes back to the system when freed.
  mallopt(M_MMAP_THRESHOLD, kCanvasMapThreshold);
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
