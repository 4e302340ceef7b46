// StreakWidgetEntryView: draws one streak entry in the small home-screen widget: a full-bleed
// background, the flame beside the count at the top, and an optional line of text under them.
// Built by the Streak declaration's content for every entry the timeline service shows; a
// plain value whose body depends on its fields alone, so any thread may build it.
#pragma once

#include <optional>
#include <string>

#include "swiftui/view.h"
#include "widgets/streak/streak_entry.h"

namespace widgets {

struct StreakWidgetEntryView {
  StreakEntry entry;
  // True where the system adds content margins around a widget (iOS 17 and later): the view
  // then reaches past them so that its background still covers the whole widget.
  bool applyNegativePadding = false;

  swiftui::View body() const;
};

// The localization key of the line under the count: the time-of-day text when it is to be
// shown, else the fail message of a lost streak, else none.
std::optional<std::string> streakMessageKey(const StreakEntry& entry);

}  // namespace widgets
