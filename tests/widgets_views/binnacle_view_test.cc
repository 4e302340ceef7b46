/*
 * Tests the binnacle widget: the mood picture for each appearance, the view that draws up to seven
 * days in a row, the sizes and gaps for each offered width, and the colours. They also cover the
 * loading text shown when there are no days, the background on each OS version, the widget URL,
 * and the placeholder served through the declaration. Each test lays a view out with the viewtest
 * helpers and reads node kinds, frames and styles from the JSON dump.
 */
#include "widgets/binnacle/binnacle_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view_test_support.h"
#include "widgets/binnacle/binnacle_widget.h"

namespace widgets {
namespace {

using namespace viewtest;
using swiftui::ColorScheme;

// Days d0 ... d(n-1), oldest first, moods cycling through the six cases.
std::vector<MoodDay> daysOf(int n) {
  // Day i gets kMoods[i % 6], so with seven days d6 wraps back to veryBad. Its id is id-i and its
  // label is di.
  static const MoodType kMoods[] = {MoodType::veryBad, MoodType::bad,      MoodType::neutral,
                                    MoodType::well,    MoodType::veryWell, MoodType::emptyDay};
  std::vector<MoodDay> days;
  for (int i = 0; i < n; ++i) {
    days.push_back(MoodDay{"id-" + std::to_string(i), {}, "d" + std::to_string(i), kMoods[i % 6]});
  }
  return days;
}

// The defaults are the light scheme, no user id and iOS 17. The entry's date and third member are
// left at their defaults.
BinnacleView binnacleViewOf(std::vector<MoodDay> days, ColorScheme scheme = ColorScheme::kLight,
                            bool hasUid = false, device::OsVersion os = {17, 0}) {
  return BinnacleView{scheme, BinnacleEntry{{}, std::move(days), {}, hasUid}, os};
}

std::vector<std::string> labelsOf(const json& dump) {
  std::vector<std::string> labels;
  for (const json& text : nodesOfKind(dump, "Text")) labels.push_back(text["text"]);
  return labels;
}

// Only emptyDay has a dark variant; the other five moods use the same picture name in both
// schemes.
TEST(MoodImageName, EmptyDayHasADarkPicture) {
  static const struct {
    MoodType mood;
    const char* light;
    const char* dark;
  } cases[] = {
      {MoodType::veryBad, "veryBad", "veryBad"},
      {MoodType::bad, "bad", "bad"},
      {MoodType::neutral, "neutral", "neutral"},
      {MoodType::well, "well", "well"},
      {MoodType::veryWell, "veryWell", "veryWell"},
      {MoodType::emptyDay, "emptyDay", "emptyDayDark"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.light);
    EXPECT_EQ(moodImageName(c.mood, ColorScheme::kLight), c.light);
    EXPECT_EQ(moodImageName(c.mood, ColorScheme::kDark), c.dark);
  }
}

TEST(BinnacleView, ShowsTheLastSevenDaysInListOrder) {
  // Only the last seven days of the list are drawn, oldest first: 10 days give d3 to d9, and seven
  // days or fewer are all drawn.
  static const struct {
    int days;
    std::vector<std::string> labels;
  } cases[] = {
      {10, {"d3", "d4", "d5", "d6", "d7", "d8", "d9"}},
      {8, {"d1", "d2", "d3", "d4", "d5", "d6", "d7"}},
      {7, {"d0", "d1", "d2", "d3", "d4", "d5", "d6"}},
      {3, {"d0", "d1", "d2"}},
      {1, {"d0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    json dump = layOut(binnacleViewOf(daysOf(c.days)).body()).dump;
    EXPECT_EQ(labelsOf(dump), c.labels);
    // Each column is identified by its day's id; pictures follow the days' moods.
    std::vector<json> columns = nodesOfKind(dump, "VStack");
    // With the outer column first, columns[i + 1] is the column of day first + i.
    ASSERT_EQ(columns.size(), c.labels.size() + 1);  // the outer column, then one per day
    std::vector<json> images = nodesOfKind(dump, "Image");
    ASSERT_EQ(images.size(), c.labels.size());
    // This is the index of the oldest day shown, for example 10 - 7 = 3.
    const int first = c.days - static_cast<int>(c.labels.size());
    for (size_t i = 0; i < c.labels.size(); ++i) {
      const int day = first + static_cast<int>(i);
      EXPECT_EQ(columns[i + 1]["id"], "id-" + std::to_string(day));
      EXPECT_EQ(images[i]["name"],
                moodImageName(daysOf(c.days)[static_cast<size_t>(day)].mood, ColorScheme::kLight));
    }
  }
}

// Golden numbers with the fixed-advance measurer: a two-character label is 2 x 4 = 8 wide and
// 10 high at size 8, 2 x 5.5 = 11 wide and 13.75 high at size 11, so each column is as wide as
// its picture and picture + 14 + label high. Seven columns take 7 x 30 + 60 = 270 points below
// a width of 300 and 7 x 35 + 60 = 305 from 300 on: from 300 to 305 the gaps shrink so that
// the row fills the offered width exactly instead of running past it.
TEST(BinnacleView, SizesByOfferedWidth) {
  // rowX is where the row starts. Below 300, the 270-wide row is centred: (299.9 - 270) / 2 =
  // 14.95 and (289 - 270) / 2 = 9.5. At 332 the 305-wide row gives (332 - 305) / 2 = 13.5. From
  // 300 to 305 the row starts at 0 and the gap is (width - 245) / 6, for example (300 - 245) / 6 =
  // 55/6.
  static const struct {
    double width;
    double picture;
    double labelSize;
    double labelHeight;
    double spacing;
    double rowX;
  } cases[] = {
      {299.9, 30, 8, 10, 10, 14.95},       {300, 35, 11, 13.75, 55.0 / 6, 0},
      {304.9, 35, 11, 13.75, 59.9 / 6, 0}, {305, 35, 11, 13.75, 10, 0},
      {289, 30, 8, 10, 10, 9.5},           {332, 35, 11, 13.75, 10, 13.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const double height = 138;
    json dump = layOut(binnacleViewOf(daysOf(7)).body(), {.size = {c.width, height}}).dump;

    std::vector<json> outer = nodesOfKind(dump, "flexibleFrame");
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_EQ(outer[0]["maxWidth"], "infinity");
    EXPECT_EQ(outer[0]["maxHeight"], "infinity");
    EXPECT_EQ(outer[0]["frame"],
              (json{{"x", 0}, {"y", 0}, {"width", c.width}, {"height", height}}));
    EXPECT_EQ(outer[0]["children"][0]["spacing"], 5);

    std::vector<json> rows = nodesOfKind(dump, "HStack");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(num(rows[0]["spacing"]), c.spacing, 1e-9);
    const double columnHeight = c.picture + 14 + c.labelHeight;
    EXPECT_NEAR(num(rows[0]["frame"]["x"]), c.rowX, 1e-3);
    // The row is centred vertically. At width 300 a column is 35 + 14 + 13.75 = 62.75 high, so y =
    // (138 - 62.75) / 2 = 37.625.
    EXPECT_NEAR(num(rows[0]["frame"]["y"]), (height - columnHeight) / 2, 1e-3);
    EXPECT_NEAR(num(rows[0]["frame"]["width"]), 7 * c.picture + 6 * c.spacing, 1e-3);
    // The 1e-9 tolerance only absorbs rounding; the row never runs past the offered width.
    EXPECT_LE(num(rows[0]["frame"]["x"]) + num(rows[0]["frame"]["width"]), c.width + 1e-9);

    std::vector<json> images = nodesOfKind(dump, "Image");
    ASSERT_EQ(images.size(), 7u);
    for (size_t i = 0; i < images.size(); ++i) {
      EXPECT_EQ(images[i]["resizable"], true);
      EXPECT_EQ(images[i]["frame"]["width"], c.picture);
      EXPECT_EQ(images[i]["frame"]["height"], c.picture);
      // Each picture starts one picture width and one gap after the one before it.
      EXPECT_NEAR(num(images[i]["frame"]["x"]),
                  c.rowX + static_cast<double>(i) * (c.picture + c.spacing), 1e-3);
    }
    // There is one ZStack per day, and every aspectRatio node fits its content rather than
    // filling.
    EXPECT_EQ(nodesOfKind(dump, "ZStack").size(), 7u);
    for (const json& fit : nodesOfKind(dump, "aspectRatio")) EXPECT_EQ(fit["contentMode"], "fit");

    std::vector<json> columns = nodesOfKind(dump, "VStack");
    // columns[1] is the first day's column. It puts 14 points between picture and label, so the
    // label starts 14 below the bottom of the picture.
    EXPECT_EQ(columns[1]["spacing"], 14);
    std::vector<json> labels = nodesOfKind(dump, "Text");
    ASSERT_EQ(labels.size(), 7u);
    EXPECT_EQ(labels[0]["font"],
              (json{{"size", c.labelSize}, {"weight", "medium"}, {"name", "system"}}));
    EXPECT_FALSE(labels[0].contains("key"));
    EXPECT_NEAR(num(labels[0]["frame"]["y"]), num(images[0]["frame"]["y"]) + c.picture + 14, 1e-3);
  }
}

TEST(BinnacleView, ThreeDaysAreCentredInTheWidget) {
  // Fewer than seven days keep the full-size picture of 35 and the gap of 10, and the row is
  // centred: (338 - 125) / 2 = 106.5.
  json dump = layOut(binnacleViewOf(daysOf(3)).body(), {.size = {338, 158}}).dump;
  const json row = nodesOfKind(dump, "HStack")[0];
  const double rowWidth = 3 * 35 + 2 * 10;
  EXPECT_NEAR(num(row["frame"]["x"]), (338 - rowWidth) / 2, 1e-3);
  EXPECT_NEAR(num(row["frame"]["width"]), rowWidth, 1e-3);
}

TEST(BinnacleView, ColoursAndPicturesByAppearance) {
  // With six days, images[5] is the emptyDay picture, whose name depends on the scheme, and
  // images[3] is well. The single Color node is the background fill.
  static const struct {
    ColorScheme scheme;
    const char* background;
    const char* label;
    const char* emptyDay;
  } cases[] = {
      {ColorScheme::kDark, "#242E33", "#FFFFFF99", "emptyDayDark"},
      {ColorScheme::kLight, "#FAF6F2", "#674B28", "emptyDay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.background);
    json dump = layOut(binnacleViewOf(daysOf(6), c.scheme).body(), {.scheme = c.scheme}).dump;
    std::vector<json> fills = nodesOfKind(dump, "Color");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]["color"], c.background);
    for (const json& label : nodesOfKind(dump, "Text")) EXPECT_EQ(label["color"], c.label);
    std::vector<json> images = nodesOfKind(dump, "Image");
    ASSERT_EQ(images.size(), 6u);
    EXPECT_EQ(images[5]["name"], c.emptyDay);
    EXPECT_EQ(images[3]["name"], "well");
  }
}

TEST(BinnacleView, NoDaysShowsTheLoadingTextOnly) {
  // With no days there is no row and no pictures. The text keeps its Spanish key, is translated
  // only when the layout has strings and otherwise shows the key, and uses the secondary colour
  // resolved for each scheme.
  static const struct {
    ColorScheme scheme;
    bool withStrings;
    const char* shown;
  } cases[] = {
      {ColorScheme::kLight, true, "Loading mood..."},
      {ColorScheme::kDark, true, "Loading mood..."},
      {ColorScheme::kLight, false, "Cargando ánimo..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    json dump = layOut(binnacleViewOf({}, c.scheme).body(),
                       {.size = {338, 158}, .scheme = c.scheme, .withStrings = c.withStrings})
                    .dump;
    EXPECT_TRUE(nodesOfKind(dump, "HStack").empty());
    EXPECT_TRUE(nodesOfKind(dump, "Image").empty());
    std::vector<json> texts = nodesOfKind(dump, "Text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]["key"], "Cargando ánimo...");
    EXPECT_EQ(texts[0]["text"], c.shown);
    EXPECT_EQ(texts[0]["font"], (json{{"size", 12}, {"weight", "regular"}, {"name", "system"}}));
    EXPECT_EQ(texts[0]["color"], swiftui::Color::secondary().resolved(c.scheme).hexDescription());
    // Centred in the widget.
    const swiftui::Point centre = centreOf(texts[0]);
    // (169, 79) is the centre of 338 x 158.
    EXPECT_NEAR(centre.x, 169, 1e-3);
    EXPECT_NEAR(centre.y, 79, 1e-3);
  }
}

TEST(BinnacleView, WidgetBackgroundByOsVersion) {
  // From iOS 17 the container background is the first root child and covers the whole 338 x 158,
  // margins included. On 16.4 the root has one child, and the #FAF6F2 fill sits in the only
  // background node.
  json modern = layOut(binnacleViewOf(daysOf(7), ColorScheme::kLight, false, {17, 0}).body(),
                       {.contentMargin = 16})
                    .dump;
  EXPECT_EQ(modern["root"]["children"][0]["role"], "containerBackground");
  EXPECT_EQ(modern["root"]["children"][0]["frame"],
            (json{{"x", 0}, {"y", 0}, {"width", 338}, {"height", 158}}));

  json legacy = layOut(binnacleViewOf(daysOf(7), ColorScheme::kLight, false, {16, 4}).body()).dump;
  ASSERT_EQ(legacy["root"]["children"].size(), 1u);
  std::vector<json> behind = nodesOfKind(legacy, "background");
  ASSERT_EQ(behind.size(), 1u);
  EXPECT_EQ(behind[0]["children"][0]["color"], "#FAF6F2");
}

// The view ignores hasUid; only the declaration's content adds the widget URL.
TEST(BinnacleWidgetContent, LinkOnlyWithAUserId) {
  for (bool hasUid : {true, false}) {
    SCOPED_TRACE(hasUid);
    json view = layOut(binnacleViewOf(daysOf(7), ColorScheme::kLight, hasUid).body()).dump;
    EXPECT_EQ(view["widgetURL"], nullptr);

    BinnacleEntry entry{{}, daysOf(7), {}, hasUid};
    Laid content = layOut(binnacleWidgetContent(entry, ColorScheme::kLight, {17, 0}));
    std::optional<std::string> expected;
    if (hasUid) expected = "calmoraapp://binnacle";
    EXPECT_EQ(content.result.widgetURL, expected);
    EXPECT_EQ(swiftui::urlAt(content.result, {5, 5}), expected);
    EXPECT_TRUE(nodesOfKind(content.dump, "Link").empty());
    // Both draw the same days.
    EXPECT_EQ(labelsOf(content.dump), labelsOf(view));
  }
}

// The placeholder through the declaration: the sample week, no link.
TEST(BinnacleDeclaration, PlaceholderDrawsTheSampleWeekWithoutALink) {
  // In the dark placeholder, the sample week's pictures come in this order with the dark variant
  // for the empty day. The #242E33 background is the first root child, and there is no widget URL.
  FakeEnvironment fakes;
  Binnacle binnacle;
  auto served = binnacle.body(fakes.make({17, 0}, device::Appearance::kDark)).placeholder({});
  ASSERT_TRUE(served.ok());
  ASSERT_TRUE(served->view);
  Laid laid = layOut(served->view(), {.scheme = ColorScheme::kDark, .contentMargin = 16});
  EXPECT_EQ(laid.dump["widgetURL"], nullptr);
  std::vector<std::string> pictures;
  for (const json& image : nodesOfKind(laid.dump, "Image")) pictures.push_back(image["name"]);
  EXPECT_EQ(pictures, (std::vector<std::string>{"veryWell", "well", "neutral", "bad", "veryBad",
                                                "emptyDayDark", "well"}));
  EXPECT_EQ(laid.dump["root"]["children"][0]["color"], "#242E33");
}

}  // namespace
}  // namespace widgets
