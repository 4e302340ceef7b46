// AffirmationWidgetEntryView: draws one affirmation entry in the medium widget, the text centred
// in the custom font on a background picture, both chosen by the entry's colour name; and the
// widget content the Affirmation declaration gives the platform (the view with its background
// and, when a user id was known, its deep link). Built for every entry the timeline service
// shows, on the extension's request thread; plain values, so any thread may build them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "device/device_environment.h"
#include "swiftui/style.h"
#include "swiftui/view.h"
#include "widgets/affirmation/affirmation_entry.h"

namespace widgets {

// A localization key's text in the extension's tables for the device locale.
using LocalizedStringLookup = std::function<std::string(std::string_view key)>;

inline constexpr const char* kAffirmationWidgetURL = "calmoraapp://affirmation";
inline constexpr const char* kAffirmationPlaceholderNoUidKey = "AFFIRMATION_PLACEHOLDER_NO_UID";

struct AffirmationWidgetEntryView {
  AffirmationEntry entry;
  LocalizedStringLookup localizedString;
  const std::string placeholderText = kAffirmationPlaceholder;

  // The entry's affirmation, unless it is absent, empty or one of the two placeholder texts:
  // then the localized no-user-id text, so the built-in Spanish placeholder never shows as such.
  std::string displayText() const;
  swiftui::View body() const;
};

// Colours and pictures by colour name; exact, case-sensitive names, black on the red picture
// for any other name or none.
swiftui::Color affirmationTextColor(const std::optional<std::string>& colorName);
std::string affirmationBackgroundImageName(const std::optional<std::string>& colorName);
// The background picture, resizable and filling.
swiftui::View affirmationBackgroundImage(const std::optional<std::string>& colorName);

// The declaration's content for one entry: the view, the link "calmoraapp://affirmation" when
// `entry.hasUid`, and the background picture as the container background (iOS 17 and later) or
// behind the view (before).
swiftui::View affirmationWidgetContent(const AffirmationEntry& entry,
                                       const LocalizedStringLookup& localizedString,
                                       const device::OsVersion& os);

}  // namespace widgets
