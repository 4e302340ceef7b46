// CheckinEntryView: draws one check-in entry in the medium widget: the title, the row of the
// five emotion icons (each a deep link of its own when a user id was stored) and the date line,
// on the plain background of the system's appearance. The Checkin declaration builds one for
// every entry the timeline service shows, with what the device says at that moment (appearance,
// locale, time zone, OS version), on the extension's request thread; a plain value.
#pragma once

#include <string>

#include "device/device_environment.h"
#include "foundation/calendar.h"
#include "foundation/date.h"
#include "swiftui/style.h"
#include "swiftui/view.h"
#include "widgets/checkin/checkin_entry.h"

namespace widgets {

struct CheckinEntryView {
  swiftui::ColorScheme colorScheme = swiftui::ColorScheme::kLight;
  CheckinSimpleEntry entry;
  // The device's current locale and time zone, for the date line.
  foundation::Locale locale;
  foundation::TimeZone timeZone;
  // Decides how the plain background is given (see widgetBackground).
  device::OsVersion osVersion;

  swiftui::View body() const;
};

// The date line's text for `date` in the device's locale and time zone: "dd 'de' MMMM, yyyy"
// for Spanish, "dd MMMM yyyy" for Portuguese and French, "MMMM d, yyyy" for every other
// language and for a locale without one (which has no month names of its own and takes the
// English ones).
std::string formattedCheckinDate(foundation::Date date, const foundation::Locale& locale,
                                 const foundation::TimeZone& zone);

}  // namespace widgets
