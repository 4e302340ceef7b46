/*
 * Builds the render-failure error in the widget render error domain.
 */
#include "widgetkit/render_error.h"

namespace widgetkit::widgetRenderError {

foundation::Error failed(std::string message) {
  return foundation::Error{kWidgetRenderErrorDomain, kWidgetRenderFailed, std::move(message)};
}

}  // namespace widgetkit::widgetRenderError
