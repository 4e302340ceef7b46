#include "widgetkit/drawing_module.h"

#include <dlfcn.h>

#include <memory>
#include <optional>

#include "device/device_environment.h"

namespace widgetkit {
namespace {

constexpr const char* kDrawingErrorDomain = "WidgetKitRenderErrorDomain";

// The module's renderer, or why there is none. The module stays loaded for the process's life:
// its renderer keeps fonts and pictures that later renders reuse.
foundation::Result<EntryRenderer> loadDrawingModule(const std::string& bundlePath) {
  const std::string path = device::executableDirectory() + "/" + kDrawingModuleName;
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    return foundation::Error{kDrawingErrorDomain, 2,
                             std::string("cannot load the drawing module: ") + ::dlerror()};
  }
  auto entry = reinterpret_cast<DrawingModuleEntry>(::dlsym(module, kDrawingModuleEntry));
  if (!entry) {
    return foundation::Error{kDrawingErrorDomain, 2,
                             path + " has no " + std::string(kDrawingModuleEntry)};
  }
  return entry(bundlePath);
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
