/*
 * Draws the diary as a row of up to seven picture-and-label columns that fills the widget, or a
 * loading caption when there are no days. GeometryReader hands the offered width to content, which
 * uses it to choose the column sizes and the gaps. The body is wrapped in the shared widget
 * background, and the link is added only for a user with an id.
 */
#include "widgets/binnacle/binnacle_view.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "widgets/common/color_from_hex.h"
#include "widgets/common/widget_background.h"

namespace widgets {
namespace {

using swiftui::Color;
using swiftui::ColorScheme;
using swiftui::Font;
using swiftui::View;

constexpr const char* kLoadingKey = "Cargando ánimo...";
constexpr size_t kDaysShown = 7;
constexpr double kOuterSpacing = 5;
constexpr double kDaySpacing = 10;
constexpr double kPictureLabelSpacing = 14;
constexpr double kNarrowWidth = 300;
constexpr double kDarkLabelOpacity = 0.6;

struct DaySizes {
  double picture;
  double labelFont;
};

// The sizes jump at 300 points; at 299 the pictures are 30 and the labels 8.
DaySizes daySizesFor(double offeredWidth) {
  if (offeredWidth < kNarrowWidth) return {/*picture=*/30, /*labelFont=*/8};
  return {/*picture=*/35, /*labelFont=*/11};
}

Color labelColor(ColorScheme scheme) {
  return scheme == ColorScheme::kDark ? Color::white(kDarkLabelOpacity) : colorFromHex("674B28");
}

// Seven wide columns with the full gaps take 7 x 35 + 6 x 10 = 305 points, more than the
// narrowest width that gets them (300): there the gaps give way so the row stays inside the
// widget instead of running past its edge.
double daySpacingFor(size_t columns, double picture, double offeredWidth) {
  if (columns < 2) return kDaySpacing;
  const double n = static_cast<double>(columns);
  // Worked: width 300 with 35-point pictures gives (300 - 245) / 6 ≈ 9.17; width 250 with 30-point
  // pictures gives 6.67; width 290 gives 13.3, which is clamped to 10.
  const double room = (offeredWidth - n * picture) / (n - 1);
  return std::clamp(room, 0.0, kDaySpacing);
}

View dayColumn(const MoodDay& day, ColorScheme scheme, DaySizes sizes) {
  View picture = swiftui::ZStack({swiftui::Image(moodImageName(day.mood, scheme))
                                      .resizable()
                                      .aspectRatio(swiftui::ContentMode::kFit)
                                      .frame(sizes.picture, sizes.picture)});
  View label = swiftui::VerbatimText(day.dayLabel)
                   .font(Font::system(sizes.labelFont, swiftui::FontWeight::kMedium))
                   .foregroundColor(labelColor(scheme));
  return swiftui::VStack({picture, label}, swiftui::HorizontalAlignment::kCenter,
                         kPictureLabelSpacing);
}

View content(const std::vector<MoodDay>& days, ColorScheme scheme, double offeredWidth) {
  if (days.empty()) {
    return swiftui::Text(kLoadingKey).font(Font::caption()).foregroundColor(Color::secondary());
  }
  // Days arrive oldest first, so keeping the tail keeps the newest seven; a shorter list is shown
  // whole.
  const std::span<const MoodDay> shown = std::span(days).last(std::min(days.size(), kDaysShown));
  const DaySizes sizes = daySizesFor(offeredWidth);
  return swiftui::HStack(
      {swiftui::ForEach(
          shown, [](const MoodDay& day) { return day.id; },
          [scheme, sizes](const MoodDay& day) { return dayColumn(day, scheme, sizes); })},
      swiftui::VerticalAlignment::kCenter,
      daySpacingFor(shown.size(), sizes.picture, offeredWidth));
}

}  // namespace

std::string moodImageName(MoodType mood, ColorScheme colorScheme) {
  // Only the empty day has a separate dark picture; every other mood uses its raw name in both
  // schemes.
  if (mood == MoodType::emptyDay && colorScheme == ColorScheme::kDark) return "emptyDayDark";
  return std::string(rawValue(mood));
}

View BinnacleView::body() const {
  View reader =
      swiftui::GeometryReader([days = entry.moodDays, scheme = colorScheme](swiftui::Size size) {
        return swiftui::VStack({content(days, scheme, size.width)},
                               swiftui::HorizontalAlignment::kCenter, kOuterSpacing)
            .frame({.maxWidth = swiftui::kInfinity, .maxHeight = swiftui::kInfinity});
      });
  return widgetBackground(reader, plainWidgetBackgroundColor(colorScheme), osVersion);
}

View binnacleWidgetContent(const BinnacleEntry& entry, ColorScheme colorScheme,
                           const device::OsVersion& os) {
  View view = BinnacleView{colorScheme, entry, os}.body();
  // Without a user id the widget carries no link.
  if (!entry.hasUid) return view;
  return view.widgetURL(kBinnacleWidgetURL);
}

}  // namespace widgets
