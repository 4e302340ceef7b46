/*
 * Maps an entry's colour name to a text colour and a background picture through kStyles, and draws
 * the entry. Both lookups go through styleFor, which gives null for a missing or unlisted name, so
 * both then fall back, to black text and the red picture. AffirmationWidgetEntryView chooses its
 * text in displayText and lays it out in body. affirmationWidgetContent adds the deep link for
 * entries with a user id, then the background suited to the OS version.
 */
#include "widgets/affirmation/affirmation_view.h"

#include <array>
#include <utility>

#include "widgets/common/color_from_hex.h"
#include "widgets/common/widget_background.h"

namespace widgets {
namespace {

using swiftui::Edge;
using swiftui::View;

constexpr const char* kFontName = "Sentient Variable";
constexpr double kFontSize = 24;
constexpr double kTracking = -0.72;
constexpr double kNarrowWidth = 300;
constexpr double kNarrowPadding = 12;
constexpr double kWidePadding = 6;
constexpr const char* kFallbackBackground = "affirmationRed";

struct AffirmationStyle {
  std::string_view colorName;
  std::string_view textHex;
  std::string_view backgroundImage;
};

constexpr std::array<AffirmationStyle, 3> kStyles = {{
    {"blush", "C02121", "affirmationRed"},
    {"gold", "D3810D", "affirmationYellow"},
    {"sky", "106694", "affirmationBlue"},
}};

const AffirmationStyle* styleFor(const std::optional<std::string>& colorName) {
  if (!colorName) return nullptr;
  for (const AffirmationStyle& style : kStyles) {
    if (style.colorName == *colorName) return &style;
  }
  // An unlisted name such as "Sky" or "" ends here, and callers use their fallbacks.
  return nullptr;
}

}  // namespace

swiftui::Color affirmationTextColor(const std::optional<std::string>& colorName) {
  const AffirmationStyle* style = styleFor(colorName);
  return style ? colorFromHex(style->textHex) : swiftui::Color::black();
}

std::string affirmationBackgroundImageName(const std::optional<std::string>& colorName) {
  const AffirmationStyle* style = styleFor(colorName);
  return std::string(style ? style->backgroundImage : kFallbackBackground);
}

View affirmationBackgroundImage(const std::optional<std::string>& colorName) {
  return swiftui::Image(affirmationBackgroundImageName(colorName))
      .resizable()
      .aspectRatio(swiftui::ContentMode::kFill);
}

std::string AffirmationWidgetEntryView::displayText() const {
  // The localized text is worked out first, because it is both one of the values the entry is
  // compared with and the fallback.
  const std::string localizedPlaceholder = localizedString
                                               ? localizedString(kAffirmationPlaceholderNoUidKey)
                                               : std::string(kAffirmationPlaceholderNoUidKey);
  // Example: an entry of "Be kind" shows as is, while the Spanish built-in text, or text equal to
  // the localized string, shows the localized string.
  if (entry.affirmation && !entry.affirmation->empty() && *entry.affirmation != placeholderText &&
      *entry.affirmation != localizedPlaceholder) {
    return *entry.affirmation;
  }
  return localizedPlaceholder;
}

View AffirmationWidgetEntryView::body() const {
  return swiftui::GeometryReader(
      [text = displayText(), color = affirmationTextColor(entry.colorName)](swiftui::Size size) {
        // Widths under 300 get 12 points of horizontal padding and wider ones 6; a 290-wide widget
        // pads 12.
        const double padding = size.width < kNarrowWidth ? kNarrowPadding : kWidePadding;
        return swiftui::VerbatimText(text)
            .font(swiftui::Font::custom(kFontName, kFontSize))
            .tracking(kTracking)
            .foregroundColor(color)
            .multilineTextAlignment(swiftui::TextAlignment::kCenter)
            .padding(Edge::kHorizontal, padding)
            .frame({.maxWidth = swiftui::kInfinity, .maxHeight = swiftui::kInfinity});
      });
}

View affirmationWidgetContent(const AffirmationEntry& entry,
                              const LocalizedStringLookup& localizedString,
                              const device::OsVersion& os) {
  View content = AffirmationWidgetEntryView{entry, localizedString}.body();
  // The link is attached to the text view before the background is applied, and only when the
  // entry has a user id.
  if (entry.hasUid) content = content.widgetURL(kAffirmationWidgetURL);
  return widgetBackground(std::move(content), affirmationBackgroundImage(entry.colorName), os);
}

}  // namespace widgets
