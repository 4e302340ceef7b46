// Widget families: the sizes a widget may be placed in, and what each measures on the
// simulated device. Widget declarations name the families they support; the timeline service
// and the provider context carry one. The family and the sizes of every iPhone model are the
// device's (device/device_profile.h), so that the sizes providers are told and the sizes views
// are drawn at come from one table. Plain values and pure functions; safe on any thread.
#pragma once

#include <optional>
#include <string_view>

#include "device/device_profile.h"
#include "swiftui/geometry.h"

namespace widgetkit {

using WidgetFamily = device::WidgetFamily;

// "systemSmall", "systemMedium": the case names the device's JSON and `widget list` use.
using device::familyName;
// Accepts the case names and the short forms of the command line ("small", "medium").
std::optional<WidgetFamily> parseFamily(std::string_view text);

// A widget's size in points.
using DisplaySize = swiftui::Size;

// The size of a family on an iPhone model (`--device`). The device refuses unknown models; a
// process started with one anyway measures as the default model, iphone-13-pro-max (small
// 170x170, medium 364x170), rather than drawing nothing.
DisplaySize displaySize(WidgetFamily family, std::string_view deviceProfile);

}  // namespace widgetkit
