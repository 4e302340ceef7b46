#include "widgetkit/widget_family.h"

#include <array>

namespace widgetkit {
namespace {

struct DeviceSizes {
  std::string_view profile;
  DisplaySize small;
  DisplaySize medium;
};

// Home-screen widget sizes in points, from the platform's published size classes.
constexpr std::array<DeviceSizes, 5> kDeviceSizes = {{
    {"iphone-13-pro-max", {170, 170}, {364, 170}},
    {"iphone-13-pro", {158, 158}, {338, 158}},
    {"iphone-13", {158, 158}, {338, 158}},
    {"iphone-13-mini", {155, 155}, {329, 155}},
    {"iphone-se", {148, 148}, {321, 148}},
}};

}  // namespace

std::string_view familyName(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::kSystemSmall:
      return "systemSmall";
    case WidgetFamily::kSystemMedium:
      return "systemMedium";
  }
  return "systemSmall";
}

std::optional<WidgetFamily> parseFamily(std::string_view text) {
  if (text == "systemSmall" || text == "small") return WidgetFamily::kSystemSmall;
  if (text == "systemMedium" || text == "medium") return WidgetFamily::kSystemMedium;
  return std::nullopt;
}

DisplaySize displaySize(WidgetFamily family, std::string_view deviceProfile) {
  const DeviceSizes* sizes = &kDeviceSizes[0];
  for (const auto& candidate : kDeviceSizes) {
    if (candidate.profile == deviceProfile) sizes = &candidate;
  }
  return family == WidgetFamily::kSystemSmall ? sizes->small : sizes->medium;
}

}  // namespace widgetkit
