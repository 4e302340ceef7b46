#include "widgetkit/widget_family.h"

namespace widgetkit {

std::optional<WidgetFamily> parseFamily(std::string_view text) {
  return swiftui::familyNamed(text);
}

DisplaySize displaySize(WidgetFamily family, std::string_view deviceProfile) {
  return swiftui::deviceProfileNamed(deviceProfile)
      .value_or(swiftui::defaultDeviceProfile())
      .widgetSize(family);
}

}  // namespace widgetkit
