/*
 * Maps family names and sizes onto the device profile table.
 */
#include "widgetkit/widget_family.h"

namespace widgetkit {

std::optional<WidgetFamily> parseFamily(std::string_view text) { return device::familyNamed(text); }

DisplaySize displaySize(WidgetFamily family, std::string_view deviceProfile) {
  // An unknown profile falls back to the default profile, so a family always gets a size.
  const device::Size size = device::deviceProfileNamed(deviceProfile)
                                .value_or(device::defaultDeviceProfile())
                                .widgetSize(family);
  return {size.width, size.height};
}

}  // namespace widgetkit
