/*
 * Builds the streak widget's view tree, with a background image filling the widget and a column
 * laid over it. The top of that column holds the flame-and-count row and, when streakMessageKey
 * returns a key, a message line under it. A spacer pushes this header to the top. The file-scope
 * constants fix all sizes and spacing, and body reads only the entry and applyNegativePadding.
 */
#include "widgets/streak/streak_view.h"

#include <cstdint>

namespace widgets {
namespace {

using swiftui::Color;
using swiftui::ContentMode;
using swiftui::Edge;
using swiftui::Font;
using swiftui::FontWeight;
using swiftui::View;

// Applied on every edge when applyNegativePadding is set, so the whole stack reaches 19 points
// past each side.
constexpr double kNegativePadding = -19;
constexpr double kHeaderTopPadding = 6;
constexpr double kHeaderSpacing = 0;
constexpr double kCountRowSpacing = 6;
constexpr double kFlameHeight = 30;
constexpr double kCountFontSize = 36;
constexpr double kMessageFontSize = 14;
constexpr double kMessageTracking = -0.48;
// Pulls the message up under the count's line box.
constexpr double kMessageTopPadding = -4;

// The flame is scaled to fit a 30-point height, so its width follows from its aspect ratio; the
// count sits beside it, both centred vertically and 6 points apart.
View countRow(const StreakEntry& entry) {
  // The count is widened to int64_t so that it matches the %lld format.
  return swiftui::HStack(
      {
          swiftui::Image(entry.flameImageName)
              .resizable()
              .aspectRatio(ContentMode::kFit)
              .frame(std::nullopt, kFlameHeight),
          swiftui::Text("%lld", {int64_t{entry.displayStreakCount}})
              .font(Font::system(kCountFontSize, FontWeight::kBold))
              .foregroundColor(Color::white()),
      },
      swiftui::VerticalAlignment::kCenter, kCountRowSpacing);
}

View messageLine(const std::string& key) {
  return swiftui::Text(key)
      .font(Font::system(kMessageFontSize, FontWeight::kSemibold))
      .tracking(kMessageTracking)
      .foregroundColor(Color::white())
      .padding(Edge::kTop, kMessageTopPadding);
}

}  // namespace

std::optional<std::string> streakMessageKey(const StreakEntry& entry) {
  // Time-based text wins over the fail message: a failMessage entry with showTimeBasedText set and
  // both keys present yields the time-based key. A set flag whose key is absent falls through to
  // the next check.
  if (entry.showTimeBasedText && entry.timeBasedMessageKey) return entry.timeBasedMessageKey;
  if (entry.displayType == StreakDisplayType::failMessage && entry.failMessageKey) {
    return entry.failMessageKey;
  }
  // With no key, the header holds only the count row.
  return std::nullopt;
}

View StreakWidgetEntryView::body() const {
  swiftui::ViewBuilder header = {countRow(entry)};
  // Appended after the count row, so the message sits beneath it.
  if (std::optional<std::string> key = streakMessageKey(entry)) header.push_back(messageLine(*key));

  // The spacer takes all leftover height inside the infinite frame, which keeps the header pinned
  // 6 points below the top whatever the widget's size.
  View content = swiftui::VStack(
                     {
                         swiftui::VStack(std::move(header), swiftui::HorizontalAlignment::kCenter,
                                         kHeaderSpacing)
                             .padding(Edge::kTop, kHeaderTopPadding),
                         swiftui::Spacer(),
                     },
                     swiftui::HorizontalAlignment::kCenter)
                     .frame({.maxWidth = swiftui::kInfinity, .maxHeight = swiftui::kInfinity});

  // The background comes first in the stack so the content draws over it.
  return swiftui::ZStack({
                             swiftui::Image(entry.backgroundImageName)
                                 .resizable()
                                 .aspectRatio(ContentMode::kFill)
                                 .ignoresSafeArea(),
                             std::move(content),
                         })
      .padding(applyNegativePadding ? kNegativePadding : 0);
}

}  // namespace widgets
