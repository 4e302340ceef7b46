/*
 * Draws the check-in widget. Body picks colours by scheme and formats the date line once. A
 * geometry reader then chooses icon spacing from the widget's width and stacks title, icons and
 * date in a centred column, which widgetBackground places on the plain background.
 */
#include "widgets/checkin/checkin_view.h"

#include <optional>

#include "widgets/checkin/emotion.h"
#include "widgets/common/color_from_hex.h"
#include "widgets/common/widget_background.h"

namespace widgets {
namespace {

using swiftui::Color;
using swiftui::ColorScheme;
using swiftui::Font;
using swiftui::FontWeight;
using swiftui::View;

constexpr const char* kTitleKey = "CHECKIN_TITLE";
constexpr double kColumnSpacing = 24;
// Below this width the icons are spaced 8 apart instead of 24: five 40-wide icons with four gaps
// of 24 need 296, and with gaps of 8 only 232.
constexpr double kNarrowWidth = 300;
constexpr double kNarrowIconSpacing = 8;
constexpr double kWideIconSpacing = 24;
constexpr double kIconSide = 40;
constexpr double kTitleFontSize = 14;
constexpr double kDateFontSize = 12;
constexpr double kDarkDateOpacity = 0.6;

struct CheckinColors {
  Color title;
  Color date;
};

CheckinColors colorsFor(ColorScheme scheme) {
  if (scheme == ColorScheme::kDark) {
    // In the dark scheme the date is white at 60% opacity rather than a hex colour.
    return {colorFromHex("A7DCDA"), Color::white(kDarkDateOpacity)};
  }
  return {colorFromHex("873A00"), colorFromHex("936A39")};
}

View icon(Emotion emotion, bool linked) {
  View picture = swiftui::Image(std::string(rawValue(emotion)))
                     .resizable()
                     .aspectRatio(swiftui::ContentMode::kFit)
                     .frame(kIconSide, kIconSide);
  // Without a stored user id the icon is a bare picture; with one it is wrapped in a link to its
  // emotion's URL.
  if (!linked) return picture;
  return swiftui::Link(emotionLink(emotion), picture);
}

}  // namespace

std::string formattedCheckinDate(foundation::Date date, const foundation::Locale& locale,
                                 const foundation::TimeZone& zone) {
  const std::optional<std::string> language = locale.languageCode();
  const char* pattern = "MMMM d, yyyy";
  // An empty optional equals none of these codes, so a locale without a language keeps the default
  // pattern.
  if (language == "es") {
    pattern = "dd 'de' MMMM, yyyy";
  } else if (language == "pt" || language == "fr") {
    pattern = "dd MMMM yyyy";
  }
  return foundation::formatDate(date, pattern, locale, zone);
}

View CheckinEntryView::body() const {
  const CheckinColors colors = colorsFor(colorScheme);
  const bool linked = entry.hasUid;
  const std::string dateLine = formattedCheckinDate(entry.date, locale, timeZone);

  // Colours, link flag and date line are captured by value, so the closure needs nothing from this
  // view once it is built.
  View reader = swiftui::GeometryReader([colors, linked, dateLine](swiftui::Size size) {
    const double iconSpacing = size.width < kNarrowWidth ? kNarrowIconSpacing : kWideIconSpacing;
    View title = swiftui::Text(kTitleKey)
                     .font(Font::system(kTitleFontSize, FontWeight::kBold))
                     .foregroundColor(colors.title);
    // ForEach identifies each icon by its raw value, which differs for all five emotions.
    View icons = swiftui::HStack({swiftui::ForEach(
                                     kAllEmotions, [](Emotion e) { return rawValue(e); },
                                     [linked](Emotion e) { return icon(e, linked); })},
                                 swiftui::VerticalAlignment::kCenter, iconSpacing);
    View date = swiftui::VerbatimText(dateLine)
                    .foregroundColor(colors.date)
                    .font(Font::system(kDateFontSize, FontWeight::kMedium));
    return swiftui::VStack({title, icons, date}, swiftui::HorizontalAlignment::kCenter,
                           kColumnSpacing)
        .frame({.maxWidth = swiftui::kInfinity, .maxHeight = swiftui::kInfinity});
  });
  return widgetBackground(reader, plainWidgetBackgroundColor(colorScheme), osVersion);
}

}  // namespace widgets
