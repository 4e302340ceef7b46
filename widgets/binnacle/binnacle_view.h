// BinnacleView: draws one mood diary entry in the medium widget: up to seven day columns, a
// mood picture above a short day label, oldest on the left, on the plain background of the
// system's appearance; a loading text when the entry has no days. The Binnacle declaration
// builds one for every entry the timeline service shows (and adds the widget's deep link), on
// the extension's request thread; a plain value.
#pragma once

#include <string>

#include "device/device_environment.h"
#include "swiftui/style.h"
#include "swiftui/view.h"
#include "widgets/binnacle/binnacle_entry.h"

namespace widgets {

inline constexpr const char* kBinnacleWidgetURL = "calmoraapp://binnacle";

struct BinnacleView {
  swiftui::ColorScheme colorScheme = swiftui::ColorScheme::kLight;
  BinnacleEntry entry;
  // Decides how the plain background is given (see widgetBackground).
  device::OsVersion osVersion;

  swiftui::View body() const;
};

// The mood's picture: its raw value, except the empty day in the dark appearance, which has a
// picture of its own ("emptyDayDark").
std::string moodImageName(MoodType mood, swiftui::ColorScheme colorScheme);

// The declaration's content for one entry: the view, with the widget URL "calmoraapp://binnacle"
// when `entry.hasUid`.
swiftui::View binnacleWidgetContent(const BinnacleEntry& entry, swiftui::ColorScheme colorScheme,
                                    const device::OsVersion& os);

}  // namespace widgets
