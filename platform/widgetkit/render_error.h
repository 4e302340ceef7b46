// Why the extension did not draw an entry: the errors of the drawing module and of the entry
// renderer it carries, both in the one domain the device reports them under.
#pragma once

#include <string>

#include "foundation/error.h"

namespace widgetkit {

inline constexpr const char* kWidgetRenderErrorDomain = "WidgetKitRenderErrorDomain";
enum WidgetRenderErrorCode : int {
  kWidgetRenderFailed = 1,    // a request it cannot draw, or a picture it cannot write
  kDrawingModuleMissing = 2,  // the drawing module cannot be loaded (device::moduleEntry says so)
};

namespace widgetRenderError {
foundation::Error failed(std::string message);
}  // namespace widgetRenderError

}  // namespace widgetkit
