// Widget families: the sizes a widget may be placed in, and what each measures on the
// simulated device. Widget declarations name the families they support; the timeline service
// and the provider context carry one. Plain values and pure functions; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace widgetkit {

enum class WidgetFamily { kSystemSmall, kSystemMedium };

// "systemSmall", "systemMedium": the case names the device's JSON and `widget list` use.
std::string_view familyName(WidgetFamily family);
// Accepts the case names and the short forms of the command line ("small", "medium").
std::optional<WidgetFamily> parseFamily(std::string_view text);

// A widget's size in points.
struct DisplaySize {
  double width = 0;
  double height = 0;
  bool operator==(const DisplaySize&) const = default;
};

// The size of a family on an iPhone model (`--device`); an unknown model measures as the
// default one, iphone-13-pro-max (small 170x170, medium 364x170).
DisplaySize displaySize(WidgetFamily family, std::string_view deviceProfile);

}  // namespace widgetkit
