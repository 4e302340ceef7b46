// Home-screen widget families and the sizes an iPhone model gives them, in points (portrait):
// what the device is, not how views are drawn. The device simulator picks a profile by name
// (`--device`); widget rendering and previews ask it for the canvas of a family. Constant
// tables; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace device {

// A width and a height in points.
struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

enum class WidgetFamily { kSystemSmall, kSystemMedium };

// "systemSmall" / "systemMedium"; and back, also from the short forms "small" / "medium".
std::string_view familyName(WidgetFamily family);
std::optional<WidgetFamily> familyNamed(std::string_view name);

struct DeviceProfile {
  std::string_view name;  // e.g. "iphone-13-pro-max"
  Size small = {};
  Size medium = {};
  int scale;  // the screen's pixels per point

  Size widgetSize(WidgetFamily family) const {
    return family == WidgetFamily::kSystemSmall ? small : medium;
  }
};

inline constexpr std::string_view kDefaultDeviceProfile = "iphone-13-pro-max";

std::span<const DeviceProfile> deviceProfiles();
std::optional<DeviceProfile> deviceProfileNamed(std::string_view name);
const DeviceProfile& defaultDeviceProfile();

}  // namespace device
