/*
 * Tests for the check-in widget: the five emotions' raw values, links, hashes and JSON coding; the
 * date line by locale and time zone; and the entry view's colours, background, geometry and links.
 * Each view test builds a `CheckinEntryView` for a fixed noon instant through `checkinViewOf`,
 * lays it out with `layOut` (fixed-advance text, 64-point square mood pictures), then queries the
 * JSON dump by node kind. Dump order gives the title before the date and the icons left to right.
 * The last test reaches the view through the `Checkin` declaration's placeholder instead, with a
 * fake environment.
 */
#include "widgets/checkin/checkin_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>

#include "support/dates.h"
#include "view_test_support.h"
#include "widgets/checkin/checkin_widget.h"
#include "widgets/checkin/emotion.h"

namespace widgets {
namespace {

using namespace viewtest;
using swiftui::ColorScheme;

// Noon UTC keeps the same calendar day in both time zones used here: 13:00 in Madrid and 06:00 in
// Mexico City.
foundation::Date march5() { return testsupport::at("2025-03-05T12:00:00Z"); }

// `hasUid` decides whether the icons become links (see IconsAreLinksOnlyWithAUserId). The default
// OS 17.0 takes the container-background path.
CheckinEntryView checkinViewOf(bool hasUid, ColorScheme scheme = ColorScheme::kLight,
                               device::OsVersion os = {17, 0}) {
  return CheckinEntryView{scheme, CheckinSimpleEntry{march5(), {}, hasUid},
                          foundation::Locale::named("en_US"),
                          *foundation::TimeZone::named("Europe/Madrid"), os};
}

// ---- Emotion ---------------------------------------------------------------------------------

TEST(Emotion, RawValuesInRowOrder) {
  // Listed in the order of `kAllEmotions`, so index i pairs each emotion with its expected raw
  // text.
  static const char* kRaw[] = {"veryBad", "bad", "neutral", "well", "veryWell"};
  ASSERT_EQ(kAllEmotions.size(), 5u);
  for (size_t i = 0; i < kAllEmotions.size(); ++i) {
    EXPECT_EQ(rawValue(kAllEmotions[i]), kRaw[i]);
    EXPECT_EQ(emotionFromRawValue(kRaw[i]), kAllEmotions[i]);
    EXPECT_EQ(emotionLink(kAllEmotions[i]), std::string("calmoraapp://emotion/") + kRaw[i]);
    // An emotion must hash exactly like its raw text as a `string_view`.
    EXPECT_EQ(std::hash<Emotion>{}(kAllEmotions[i]), std::hash<std::string_view>{}(kRaw[i]));
  }
  // The set must keep all five emotions apart, so hashing and equality never merge two of them.
  std::unordered_set<Emotion> distinct(kAllEmotions.begin(), kAllEmotions.end());
  EXPECT_EQ(distinct.size(), 5u);
}

TEST(Emotion, OnlyAnExactRawValueMakesAnEmotion) {
  // Wrong case, blanks on either side, a picture name that is not an emotion, and the empty string
  // are all refused. Parsing does no trimming or case folding.
  for (const char* text : {"VeryBad", "verybad", "veryBad ", " neutral", "emptyDay", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(emotionFromRawValue(text), std::nullopt);
  }
  EXPECT_EQ(emotionFromRawValue("veryBad"), Emotion::veryBad);
}

TEST(Emotion, CodedAsItsRawValue) {
  for (Emotion e : kAllEmotions) {
    // Each emotion is coded as a bare JSON string and reads back to itself.
    EXPECT_EQ(toJson(e), json(std::string(rawValue(e))));
    EXPECT_EQ(emotionFromJson(toJson(e)), e);
  }
  // Wrong case, a number, null, an array holding the raw text, and an object wrapping it all
  // decode to nullopt.
  for (const json& bad :
       {json("Well"), json(3), json(nullptr), json::array({"well"}), json{{"rawValue", "well"}}}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_EQ(emotionFromJson(bad), std::nullopt);
  }
}

// ---- Date line -------------------------------------------------------------------------------

TEST(FormattedCheckinDate, PatternByLanguage) {
  // The Spanish variants and Portuguese keep a two-digit day first. de_DE expects the month-first
  // order of en_US, with the German month name.
  static const struct {
    const char* locale;
    const char* expected;
  } cases[] = {
      {"es_MX", "05 de marzo, 2025"}, {"es_ES", "05 de marzo, 2025"}, {"pt_BR", "05 março 2025"},
      {"fr_FR", "05 mars 2025"},      {"en_US", "March 5, 2025"},     {"de_DE", "März 5, 2025"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // Mexico City puts the noon UTC instant at 06:00, still the same day.
    EXPECT_EQ(formattedCheckinDate(march5(), foundation::Locale::named(c.locale),
                                   *foundation::TimeZone::named("America/Mexico_City")),
              c.expected);
  }
}

// The formatter's root data has no month names ("M03"); a device without a language still
// shows the month's name in the default pattern.
TEST(FormattedCheckinDate, LocaleWithoutLanguageShowsTheMonthName) {
  for (const char* identifier : {"", "C", "POSIX", "C.UTF-8"}) {
    SCOPED_TRACE(identifier);
    // Asserted first, so a failure here points at the locale rather than the formatter.
    ASSERT_EQ(foundation::Locale::named(identifier).languageCode(), std::nullopt);
    EXPECT_EQ(formattedCheckinDate(march5(), foundation::Locale::named(identifier),
                                   *foundation::TimeZone::named("UTC")),
              "March 5, 2025");
  }
}

TEST(FormattedCheckinDate, DayInTheDeviceTimeZone) {
  // 23:30 UTC is 17:30 in Mexico City (UTC-6) but 00:30 of the next day in Madrid (UTC+1). The
  // same instant therefore prints two different days.
  const foundation::Date lateEvening = testsupport::at("2025-03-05T23:30:00Z");
  const foundation::Locale es = foundation::Locale::named("es_MX");
  EXPECT_EQ(
      formattedCheckinDate(lateEvening, es, *foundation::TimeZone::named("America/Mexico_City")),
      "05 de marzo, 2025");
  EXPECT_EQ(formattedCheckinDate(lateEvening, es, *foundation::TimeZone::named("Europe/Madrid")),
            "06 de marzo, 2025");
}

// ---- View ------------------------------------------------------------------------------------

TEST(CheckinEntryView, ColoursByAppearance) {
  // Expected title, date and background colours for each scheme.
  static const struct {
    ColorScheme scheme;
    const char* background;
    const char* title;
    const char* date;
  } cases[] = {
      {ColorScheme::kDark, "#242E33", "#A7DCDA", "#FFFFFF99"},
      {ColorScheme::kLight, "#FAF6F2", "#873A00", "#936A39"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.background);
    // Both OS versions must give the same colours; only the background's placement differs between
    // them.
    for (device::OsVersion os : {device::OsVersion{17, 0}, device::OsVersion{16, 4}}) {
      SCOPED_TRACE(os.text());
      // The scheme is passed both to the view and to the layout, so the two agree.
      json dump = layOut(checkinViewOf(true, c.scheme, os).body(), {.scheme = c.scheme}).dump;
      std::vector<json> texts = nodesOfKind(dump, "Text");
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_EQ(texts[0]["color"], c.title);
      EXPECT_EQ(texts[1]["color"], c.date);
      std::vector<json> fills = nodesOfKind(dump, "Color");
      // Exactly one `Color` node exists, and it is the background fill.
      ASSERT_EQ(fills.size(), 1u);
      EXPECT_EQ(fills[0]["color"], c.background);
    }
  }
}

// The plain background: the container background on iOS 17 (over the whole widget, margins
// included), drawn behind the view and filling it before.
TEST(CheckinEntryView, WidgetBackgroundByOsVersion) {
  // The default widget size is 338 by 158. With a 16-point content margin, the container
  // background still covers the full 338 by 158 from the origin, so the root has two children: the
  // background and the content.
  json modern =
      layOut(checkinViewOf(false, ColorScheme::kLight, {17, 0}).body(), {.contentMargin = 16}).dump;
  ASSERT_EQ(modern["root"]["children"].size(), 2u);
  const json& container = modern["root"]["children"][0];
  EXPECT_EQ(container["role"], "containerBackground");
  EXPECT_EQ(container["frame"], (json{{"x", 0}, {"y", 0}, {"width", 338}, {"height", 158}}));
  // On 17.0 no `.background` modifier is drawn; the container background replaces it.
  EXPECT_TRUE(nodesOfKind(modern, "background").empty());

  // On 16.4 the root has one child. The fill sits inside a `background` node, and its first child
  // covers the whole widget.
  json legacy = layOut(checkinViewOf(false, ColorScheme::kLight, {16, 4}).body()).dump;
  ASSERT_EQ(legacy["root"]["children"].size(), 1u);
  std::vector<json> behind = nodesOfKind(legacy, "background");
  ASSERT_EQ(behind.size(), 1u);
  EXPECT_EQ(behind[0]["children"][0]["role"], "background");
  EXPECT_EQ(behind[0]["children"][0]["frame"],
            (json{{"x", 0}, {"y", 0}, {"width", 338}, {"height", 158}}));
}

// Golden frames, fixed-advance text: the title (14 bold) is 12 characters of 7 points, 17.5
// high; the date (12 medium) "March 5, 2025" 13 characters of 6 points, 15 high. The column is
// 17.5 + 24 + 40 + 24 + 15 = 120.5 high, centred in the offered height.
TEST(CheckinEntryView, LayoutByOfferedWidth) {
  // A width of 300 or more gives an icon spacing of 24; below that, as with 299.9 and 289, it is
  // 8.
  static const struct {
    double width;
    double iconSpacing;
  } cases[] = {{299.9, 8}, {300, 24}, {289, 8}, {332, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    // With a height of 138, the column's top is (138 - 120.5) / 2 = 8.75.
    const double height = 138;
    json dump = layOut(checkinViewOf(false).body(), {.size = {c.width, height}}).dump;

    std::vector<json> frames = nodesOfKind(dump, "flexibleFrame");
    ASSERT_EQ(frames.size(), 1u);
    // The flexible frame stretches to the whole offered size, and the column is centred inside it.
    EXPECT_EQ(frames[0]["maxWidth"], "infinity");
    EXPECT_EQ(frames[0]["maxHeight"], "infinity");
    EXPECT_EQ(frames[0]["frame"],
              (json{{"x", 0}, {"y", 0}, {"width", c.width}, {"height", height}}));
    const json& column = frames[0]["children"][0];
    ASSERT_EQ(column["kind"], "VStack");
    EXPECT_EQ(column["spacing"], 24);
    const double top = (height - 120.5) / 2;
    EXPECT_NEAR(num(column["frame"]["y"]), top, 1e-3);

    std::vector<json> texts = nodesOfKind(dump, "Text");
    ASSERT_EQ(texts.size(), 2u);
    const json& title = texts[0];
    EXPECT_EQ(title["key"], "CHECKIN_TITLE");
    EXPECT_EQ(title["text"], "How are you?");
    EXPECT_EQ(title["font"], (json{{"size", 14}, {"weight", "bold"}, {"name", "system"}}));
    EXPECT_NEAR(num(title["frame"]["y"]), top, 1e-3);
    // The title is 12 × 7 = 84 wide. At a width of 300 its x is (300 - 84) / 2 = 108.
    EXPECT_NEAR(num(title["frame"]["x"]), (c.width - 84) / 2, 1e-3);

    std::vector<json> rows = nodesOfKind(dump, "HStack");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["spacing"], c.iconSpacing);
    // At a width of 300: 5 × 40 + 4 × 24 = 296, so x = 2. At 299.9: 5 × 40 + 4 × 8 = 232, so x =
    // 33.95.
    const double rowWidth = 5 * 40 + 4 * c.iconSpacing;
    EXPECT_NEAR(num(rows[0]["frame"]["x"]), (c.width - rowWidth) / 2, 1e-3);
    // The row starts below the 17.5-high title plus the column's spacing of 24.
    EXPECT_NEAR(num(rows[0]["frame"]["y"]), top + 17.5 + 24, 1e-3);

    std::vector<json> images = nodesOfKind(dump, "Image");
    ASSERT_EQ(images.size(), 5u);
    for (size_t i = 0; i < images.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(images[i]["name"], rawValue(kAllEmotions[i]));
      EXPECT_EQ(images[i]["resizable"], true);
      EXPECT_EQ(images[i]["frame"]["width"], 40);
      EXPECT_EQ(images[i]["frame"]["height"], 40);
      // Each icon is one icon width plus one spacing to the right of the previous one.
      EXPECT_NEAR(num(images[i]["frame"]["x"]),
                  (c.width - rowWidth) / 2 + static_cast<double>(i) * (40 + c.iconSpacing), 1e-3);
    }
    // Each picture is fitted into a fixed 40 by 40 frame. Because the pictures are square, fit
    // fills the frame.
    for (const json& fit : nodesOfKind(dump, "aspectRatio")) EXPECT_EQ(fit["contentMode"], "fit");
    std::vector<json> fixed = nodesOfKind(dump, "frame");
    ASSERT_EQ(fixed.size(), 5u);
    EXPECT_EQ(fixed[0]["width"], 40);
    EXPECT_EQ(fixed[0]["height"], 40);

    const json& date = texts[1];
    EXPECT_EQ(date["text"], "March 5, 2025");
    // The date is formatted text, not a localized key, so its node has no `key`.
    EXPECT_FALSE(date.contains("key"));
    EXPECT_EQ(date["font"], (json{{"size", 12}, {"weight", "medium"}, {"name", "system"}}));
    // At a height of 138 the date's y is 8.75 + 105.5 = 114.25.
    EXPECT_NEAR(num(date["frame"]["y"]), top + 17.5 + 24 + 40 + 24, 1e-3);
  }
}

// With a user id each of the five icons is wrapped in a link to its emotion's URL. A hit test at
// the middle icon's centre returns the neutral link.
TEST(CheckinEntryView, IconsAreLinksOnlyWithAUserId) {
  Laid linked = layOut(checkinViewOf(true).body());
  std::vector<json> links = nodesOfKind(linked.dump, "Link");
  ASSERT_EQ(links.size(), 5u);
  for (size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(links[i]["destination"], emotionLink(kAllEmotions[i]));
    EXPECT_EQ(links[i]["frame"]["width"], 40);
  }
  EXPECT_EQ(swiftui::urlAt(linked.result, centreOf(nodesOfKind(linked.dump, "Image")[2])),
            "calmoraapp://emotion/neutral");
  // No widget URL: a tap beside the icons opens nothing.
  EXPECT_EQ(linked.dump["widgetURL"], nullptr);
  // The point (5, 5) lies beside the icons, and with no widget URL nothing answers there.
  EXPECT_EQ(swiftui::urlAt(linked.result, {5, 5}), std::nullopt);

  // Without a user id the five icons are drawn as plain images, and hit testing at them finds no
  // URL.
  Laid plain = layOut(checkinViewOf(false).body());
  EXPECT_TRUE(nodesOfKind(plain.dump, "Link").empty());
  EXPECT_EQ(nodesOfKind(plain.dump, "Image").size(), 5u);
  EXPECT_EQ(swiftui::urlAt(plain.result, centreOf(nodesOfKind(plain.dump, "Image")[2])),
            std::nullopt);
  EXPECT_EQ(plain.dump["widgetURL"], nullptr);
}

// The placeholder through the declaration: no links, the device's appearance and locale.
TEST(CheckinDeclaration, PlaceholderDrawsPlainIconsInTheDeviceAppearance) {
  // The placeholder is built on 17.0 in dark appearance and es_MX. `ok()` and the non-empty `view`
  // must both hold before `view()` is called.
  FakeEnvironment fakes;
  Checkin checkin;
  auto served =
      checkin.body(fakes.make({17, 0}, device::Appearance::kDark, "es_MX")).placeholder({});
  ASSERT_TRUE(served.ok());
  ASSERT_TRUE(served->view);
  // Laid out dark with a 16-point margin, so the first root child is the dark container
  // background. The date line comes from the fake clock, formatted for es_MX.
  Laid laid = layOut(served->view(), {.scheme = ColorScheme::kDark, .contentMargin = 16});
  EXPECT_TRUE(nodesOfKind(laid.dump, "Link").empty());
  EXPECT_EQ(laid.dump["widgetURL"], nullptr);
  std::vector<json> texts = nodesOfKind(laid.dump, "Text");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]["color"], "#A7DCDA");
  EXPECT_EQ(texts[1]["text"], "05 de marzo, 2025");
  EXPECT_EQ(laid.dump["root"]["children"][0]["color"], "#242E33");
}

}  // namespace
}  // namespace widgets
