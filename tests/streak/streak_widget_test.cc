/*
 * Tests the streak widget's entry view and its declaration by laying views out in a 170-point
 * square widget with fake text measurement, fixed image sizes and a small string table, then
 * checking the JSON dump of the node tree. Table-driven cases decide which message line appears
 * under the count for each mix of display type and message keys. Golden frames pin the padding,
 * stack, header and count row for the two content-margin situations. A fixture builds a widget
 * environment around a fixed clock, fake store, memory log and recording widget center, so the
 * declaration's configuration, timeline, placeholder and snapshot can be checked. The OS version
 * decides whether a container background and negative padding appear.
 */
#include "widgets/streak/streak_widget.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/clock.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "shared/widget_store_contract.h"
#include "support/dates.h"
#include "support/fake_image_catalog.h"
#include "support/fake_user_defaults.h"
#include "support/layout_dump.h"
#include "swiftui/layout.h"
#include "swiftui/layout_dump.h"
#include "swiftui/text_measurer.h"
#include "widgetkit/widget_center.h"
#include "widgets/streak/streak_view.h"

namespace widgets {
namespace {

using nlohmann::json;

// Pictures with fixed sizes: a square background and a flame 3:4 (22.5 x 30 at height 30).
const std::map<std::string, std::string>& strings() {
  // Localized texts answered by layOut's string lookup; any key not listed resolves to nothing,
  // which the case for an unknown fail key depends on.
  static const std::map<std::string, std::string> table = {
      {"STREAK_TEXT_08_10", "Good morning"},
      {"STREAK_TEXT_20_22", "Keep it tonight"},
      {"STREAK_FAIL_MESSAGE_2", "Start again"},
  };
  return table;
}

using testsupport::nodesOfKind;

// Builds a frame object in the same shape the layout dump uses, so golden frames compare directly
// with EXPECT_EQ.
json frameOf(double x, double y, double w, double h) {
  return {{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

// Keeps the JSON dump for structural checks and the raw layout result, which urlAt needs for
// hit-testing.
struct Laid {
  json dump;
  swiftui::LayoutResult result;
};

// Lays `view` out in a 170 x 170 widget with `contentMargin` on every side; images matching
// streakBg_* report 170 x 170 and both flame images 24 x 32, so fitted sizes are predictable.
Laid layOut(const swiftui::View& view, double contentMargin) {
  swiftui::FixedAdvanceTextMeasurer text;
  testsupport::FakeImageCatalog images{
      {{"streakBg_*", {170, 170}}, {"flame", {24, 32}}, {"flameEnd", {24, 32}}}};
  swiftui::LayoutServices services{
      &text, &images, [](std::string_view key) {
        auto it = strings().find(std::string(key));
        return it == strings().end() ? std::nullopt : std::optional<std::string>(it->second);
      }};
  swiftui::LayoutResult result = swiftui::layout(
      view, {.size = {170, 170}, .contentMargins = swiftui::EdgeInsets::all(contentMargin)},
      services);
  return {swiftui::layoutDump(result), result};
}

// Fills only the fields the view reads: the date stays default, the background name is fixed and
// the flame defaults to "flame".
StreakEntry entryWith(int64_t count, StreakDisplayType type, std::optional<std::string> failKey,
                      std::optional<std::string> timeKey, bool showTime,
                      std::string flame = "flame") {
  return StreakEntry{.date = {},
                     .displayStreakCount = count,
                     .backgroundImageName = "streakBg_night",
                     .displayType = type,
                     .failMessageKey = std::move(failKey),
                     .timeBasedMessageKey = std::move(timeKey),
                     .showTimeBasedText = showTime,
                     .flameImageName = std::move(flame)};
}

// ---------------------------------------------------------------------------------------------

TEST(StreakWidgetEntryView, MessageLineFirstMatchWins) {
  using T = StreakDisplayType;
  // Each case holds a label for SCOPED_TRACE, the entry, and the message expected under the count,
  // or nullopt when only the count should be drawn.
  static const struct {
    const char* name;
    StreakEntry entry;
    std::optional<std::string> shown;
  } cases[] = {
      {"active yesterday", entryWith(7, T::successCounter, {}, "STREAK_TEXT_20_22", true),
       "Keep it tonight"},
      {"initial: the time of day wins over failMessage",
       entryWith(0, T::failMessage, {}, "STREAK_TEXT_20_22", true), "Keep it tonight"},
      {"broken", entryWith(0, T::failMessage, "STREAK_FAIL_MESSAGE_2", {}, false), "Start again"},
      {"time text wanted but no key: the fail message",
       entryWith(0, T::failMessage, "STREAK_FAIL_MESSAGE_2", {}, true), "Start again"},
      {"time key present but not to be shown",
       entryWith(0, T::failMessage, "STREAK_FAIL_MESSAGE_2", "STREAK_TEXT_20_22", false),
       "Start again"},
      {"maintained today", entryWith(7, T::successCounter, {}, {}, false), std::nullopt},
      {"a fail key only counts with failMessage",
       entryWith(7, T::successCounter, "STREAK_FAIL_MESSAGE_2", {}, false), std::nullopt},
      {"a key missing from the table shows itself",
       entryWith(0, T::failMessage, "STREAK_FAIL_MESSAGE_4", {}, false), "STREAK_FAIL_MESSAGE_4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json dump = layOut(StreakWidgetEntryView{c.entry, false}.body(), 0).dump;
    std::vector<json> texts = nodesOfKind(dump, "Text");
    // The count is always the first Text and a shown message the second, so the number of Text
    // nodes tells whether a message line was drawn at all.
    ASSERT_EQ(texts.size(), c.shown ? 2u : 1u);
    EXPECT_EQ(texts[0]["text"], std::to_string(c.entry.displayStreakCount));
    // The count is rendered through the %lld format key, and the dump keeps that key beside the
    // digits.
    EXPECT_EQ(texts[0]["key"], "%lld");
    // Every shown message, whether time-based or a fail message, uses the same 14-point semibold
    // white style with -0.48 tracking.
    if (c.shown) {
      EXPECT_EQ(texts[1]["text"], *c.shown);
      EXPECT_EQ(texts[1]["font"], (json{{"size", 14}, {"weight", "semibold"}, {"name", "system"}}));
      EXPECT_EQ(texts[1]["tracking"], -0.48);
      EXPECT_EQ(texts[1]["color"], "#FFFFFF");
    }
  }
}

// Golden frames for both OS generations: with content margins the negative padding reaches
// 19 points past the offered area on every side; without, the view fills the widget exactly.
TEST(StreakWidgetEntryView, LayoutConstantsAndFrames) {
  // applyNegativePadding goes to the view and contentMargin to the layout; padding is the expected
  // inset on the outer node. With margin 16 and padding -19 the stack starts at 16 - 19 = -3 and
  // spans 170 + 2 x 3 = 176.
  static const struct {
    bool applyNegativePadding;
    double contentMargin;
    double padding;
    json stackFrame;
  } cases[] = {
      {true, 16, -19, frameOf(-3, -3, 176, 176)},
      {false, 0, 0, frameOf(0, 0, 170, 170)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.applyNegativePadding);
    StreakEntry entry =
        entryWith(12, StreakDisplayType::successCounter, {}, "STREAK_TEXT_08_10", true, "flameEnd");
    json dump =
        layOut(StreakWidgetEntryView{entry, c.applyNegativePadding}.body(), c.contentMargin).dump;
    // The outer padding node is the root's first child and carries the negative padding, or zero
    // insets when it is not applied.
    const json& outer = dump["root"]["children"][0];
    ASSERT_EQ(outer["kind"], "padding");
    EXPECT_EQ(outer["insets"], (json{{"top", c.padding},
                                     {"leading", c.padding},
                                     {"bottom", c.padding},
                                     {"trailing", c.padding}}));
    const json& stack = outer["children"][0];
    ASSERT_EQ(stack["kind"], "ZStack");
    EXPECT_EQ(stack["frame"], c.stackFrame);
    // The stack's origin is the reference for the header offset and the row centring checked
    // below.
    const double top = stack["frame"]["y"];
    const double left = stack["frame"]["x"];

    // Background: the first layer, resizable, filling, ignoring the safe area, covering all.
    const json& background = stack["children"][0];
    ASSERT_EQ(background["kind"], "ignoresSafeArea");
    ASSERT_EQ(background["children"][0]["kind"], "aspectRatio");
    EXPECT_EQ(background["children"][0]["contentMode"], "fill");
    const json& bgImage = background["children"][0]["children"][0];
    EXPECT_EQ(bgImage["name"], "streakBg_night");
    EXPECT_EQ(bgImage["resizable"], true);
    // The background gets the stack's frame, so it also covers the area the negative padding
    // reaches beyond the offered space.
    EXPECT_EQ(bgImage["frame"], c.stackFrame);

    // Content column: unbounded frame over the whole stack, default spacing.
    const json& column = stack["children"][1];
    ASSERT_EQ(column["kind"], "flexibleFrame");
    EXPECT_EQ(column["maxWidth"], "infinity");
    EXPECT_EQ(column["maxHeight"], "infinity");
    EXPECT_EQ(column["frame"], c.stackFrame);
    EXPECT_EQ(column["children"][0]["spacing"], swiftui::kDefaultSpacing);

    // Header at the top, 6 points down; spacing 0 between the count row and the message.
    const json& header = column["children"][0]["children"][0];
    ASSERT_EQ(header["kind"], "padding");
    EXPECT_EQ(header["insets"]["top"], 6);
    EXPECT_EQ(header["insets"]["bottom"], 0);
    const json& headerStack = header["children"][0];
    EXPECT_EQ(headerStack["spacing"], 0);
    // The header begins 6 points below the stack's top because of its top padding.
    EXPECT_EQ(headerStack["frame"]["y"], top + 6);

    // Count row: flame fit at height 30 (22.5 wide), 6 points, bold 36 white count.
    const json& row = headerStack["children"][0];
    ASSERT_EQ(row["kind"], "HStack");
    EXPECT_EQ(row["spacing"], 6);
    std::vector<json> images = nodesOfKind(dump, "Image");
    // Dump order puts the background image first and the flame second.
    ASSERT_EQ(images.size(), 2u);
    const json& flame = images[1];
    EXPECT_EQ(flame["name"], "flameEnd");
    EXPECT_EQ(flame["resizable"], true);
    EXPECT_EQ(flame["frame"]["height"], 30);
    // A 24 x 32 flame fitted to height 30 is 30 x 24 / 32 = 22.5 wide.
    EXPECT_EQ(flame["frame"]["width"], 22.5);
    std::vector<json> fits = nodesOfKind(dump, "aspectRatio");
    // The first aspectRatio is the background's fill, the second the flame's fit.
    ASSERT_EQ(fits.size(), 2u);
    EXPECT_EQ(fits[1]["contentMode"], "fit");
    std::vector<json> texts = nodesOfKind(dump, "Text");
    ASSERT_EQ(texts.size(), 2u);
    const json& count = texts[0];
    EXPECT_EQ(count["text"], "12");
    EXPECT_EQ(count["font"], (json{{"size", 36}, {"weight", "bold"}, {"name", "system"}}));
    EXPECT_EQ(count["color"], "#FFFFFF");
    // The count starts after the flame's width plus the row's 6-point spacing: flame x + 22.5 + 6.
    EXPECT_DOUBLE_EQ(count["frame"]["x"].get<double>(),
                     flame["frame"]["x"].get<double>() + 22.5 + 6);
    // The row is centred across the widget.
    const double rowCentre =
        row["frame"]["x"].get<double>() + row["frame"]["width"].get<double>() / 2;
    // The row's centre must match the stack's; with the 176-wide stack at x = -3 both are at 85.
    EXPECT_DOUBLE_EQ(rowCentre, left + stack["frame"]["width"].get<double>() / 2);

    // Message: 4 points up into the row's box.
    const json& message = texts[1];
    EXPECT_EQ(message["text"], "Good morning");
    const double rowBottom = row["frame"]["y"].get<double>() + row["frame"]["height"].get<double>();
    // The message sits 4 points above the row's bottom edge, overlapping the row's box.
    EXPECT_DOUBLE_EQ(message["frame"]["y"].get<double>(), rowBottom - 4);
  }
}

// A zero count must still be drawn as "0", here with a fail message and negative padding inside a
// 16-point margin.
TEST(StreakWidgetEntryView, CountZeroIsDrawnAsItsDigits) {
  json dump = layOut(StreakWidgetEntryView{entryWith(0, StreakDisplayType::failMessage,
                                                     "STREAK_FAIL_MESSAGE_2", {}, false),
                                           true}
                         .body(),
                     16)
                  .dump;
  EXPECT_EQ(nodesOfKind(dump, "Text")[0]["text"], "0");
}

// ---------------------------------------------------------------------------------------------
// The declaration, as the widget bundle uses it.

class StreakDeclarationTest : public ::testing::Test {
 protected:
  // Builds the environment for one OS version; localized strings echo their key and the info
  // dictionary is empty, so checks see raw keys.
  widgetkit::WidgetEnvironment environment(device::OsVersion os) {
    return widgetkit::WidgetEnvironment{
        .clock = clock_,
        .calendar = foundation::Calendar(*foundation::TimeZone::named("Europe/Madrid"), clock_),
        .locale = foundation::Locale::named("en_US"),
        .stores = store_,
        .log = log_,
        .widgetCenter = center_,
        .localizedString = [](std::string_view key) { return std::string(key); },
        .infoDictionary = [] { return foundation::PropertyListDictionary{}; },
        .osVersion = os,
    };
  }

  // A fixed clock makes the timeline's message key and reload instant reproducible.
  foundation::FixedClock clock_{testsupport::at("2025-06-10T20:30:00+02:00")};
  testsupport::FakeSuiteOpener store_;
  foundation::MemoryLogSink log_;
  widgetkit::RecordingWidgetCenter center_;
};

// Checks the static identity: kind, URL, title and description keys, the small family only, and no
// background session.
TEST_F(StreakDeclarationTest, ConfigurationOfTheStreakWidget) {
  Streak streak;
  EXPECT_EQ(streak.kind, shared::WidgetKinds::kStreak);
  EXPECT_EQ(streak.widgetURL, "calmoraapp://streak");
  widgetkit::WidgetConfiguration configuration = streak.body(environment({17, 0}));
  EXPECT_EQ(configuration.type(), widgetkit::WidgetConfiguration::Type::kStatic);
  EXPECT_EQ(configuration.kind(), "StreakWidget");
  EXPECT_EQ(configuration.displayNameKey(), "STREAK_WIDGET_TITLE");
  EXPECT_EQ(configuration.descriptionKey(), "STREAK_WIDGET_DESC");
  EXPECT_EQ(configuration.families(),
            std::vector<widgetkit::WidgetFamily>{widgetkit::WidgetFamily::kSystemSmall});
  EXPECT_FALSE(configuration.backgroundSessionIdentifier().has_value());

  // The provider works on the shared store under the contract's names.
  StreakStoreKeys keys = Streak::providerKeys();
  using C = shared::WidgetStoreContract;
  EXPECT_EQ(keys.userDefaultsSuiteName, C::kSuiteName);
  EXPECT_EQ(keys.streakDataKey, C::kStreakDataKey);
  EXPECT_EQ(keys.successImageIndexKey, C::kStreakImageIndexKey);
  EXPECT_EQ(keys.failImageIndexKey, C::kStreakFailImageIndexKey);
  EXPECT_EQ(keys.successIndexLastUpdateDateKey, C::kSuccessIndexLastUpdateDateKey);
  EXPECT_EQ(keys.failIndexLastUpdateDateKey, C::kFailIndexLastUpdateDateKey);
}

TEST_F(StreakDeclarationTest, ServesTheProviderThroughThePlatformContract) {
  Streak streak;
  widgetkit::WidgetConfiguration configuration = streak.body(environment({17, 0}));
  widgetkit::TimelineProviderContext context;

  // At the fixed clock's 20:30 the single entry carries the STREAK_TEXT_20_22 key and the reload
  // is set for 22:00 that day; with no fail key the entry's failMessageKey is JSON null.
  auto timeline = configuration.timeline(context);
  ASSERT_TRUE(timeline.ok()) << timeline.error().localizedDescription;
  ASSERT_EQ(timeline->entries.size(), 1u);
  EXPECT_EQ(timeline->policy,
            widgetkit::TimelineReloadPolicy::after(testsupport::at("2025-06-10T22:00:00+02:00")));
  EXPECT_EQ((*timeline->entries[0].json)["backgroundImageName"], "streakBg_night");
  EXPECT_EQ((*timeline->entries[0].json)["flameImageName"], "flameEnd");
  EXPECT_EQ((*timeline->entries[0].json)["timeBasedMessageKey"], "STREAK_TEXT_20_22");
  EXPECT_EQ((*timeline->entries[0].json)["failMessageKey"], nullptr);

  // Placeholder and snapshot give fixed counts, 5 and 10, and the snapshot's log line must be the
  // last one written.
  auto placeholder = configuration.placeholder(context);
  ASSERT_TRUE(placeholder.ok());
  EXPECT_EQ((*placeholder->json)["displayStreakCount"], 5);
  auto snapshot = configuration.snapshot(context);
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ((*snapshot->json)["displayStreakCount"], 10);
  EXPECT_EQ(log_.lines().back(),
            "[StreakProvider] Providing specific snapshot: 10 day streak, pending today.");
}

TEST_F(StreakDeclarationTest, ContentDependsOnTheOsVersion) {
  // OS 17 and later get the default content margin, -19 padding and a transparent container
  // background; OS 16 gets no margin, zero padding and no container background.
  static const struct {
    device::OsVersion os;
    double contentMargin;  // what the platform adds around a widget's content
    double padding;
    bool containerBackground;
  } cases[] = {
      {{17, 0}, swiftui::kDefaultWidgetContentMargin, -19, true},
      {{18, 2}, swiftui::kDefaultWidgetContentMargin, -19, true},
      {{16, 4}, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.os.text());
    Streak streak;
    auto served = streak.body(environment(c.os)).placeholder({});
    ASSERT_TRUE(served.ok());
    ASSERT_TRUE(served->view);
    // The placeholder view is laid out with the margin the platform adds for that OS.
    Laid laid = layOut(served->view(), c.contentMargin);
    EXPECT_EQ(laid.dump["widgetURL"], "calmoraapp://streak");
    // Hit-testing a point near the bottom centre, (85, 150), must still resolve to the widget URL.
    EXPECT_EQ(swiftui::urlAt(laid.result, {85, 150}), "calmoraapp://streak");
    const json& children = laid.dump["root"]["children"];
    // With a container background the root has two children, the background first.
    ASSERT_EQ(children.size(), c.containerBackground ? 2u : 1u);
    if (c.containerBackground) {
      EXPECT_EQ(children[0]["role"], "containerBackground");
      EXPECT_EQ(children[0]["color"], "#00000000");
    }
    std::vector<json> paddings = nodesOfKind(laid.dump, "padding");
    ASSERT_FALSE(paddings.empty());
    EXPECT_EQ(paddings[0]["insets"]["leading"], c.padding);
    // Either way the background picture covers the whole widget.
    const json bg = nodesOfKind(laid.dump, "Image")[0];
    EXPECT_LE(bg["frame"]["x"].get<double>(), 0);
    EXPECT_GE(bg["frame"]["x"].get<double>() + bg["frame"]["width"].get<double>(), 170);
  }
}

}  // namespace
}  // namespace widgets
