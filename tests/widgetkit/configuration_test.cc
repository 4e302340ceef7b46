// Configurations as the service reads them: families, gallery keys, the background-session
// hook, and the JSON of served entries and reload policies.
#include <gtest/gtest.h>

#include "foundation/json.h"
#include "test_widgets.h"

namespace widgetkit_test {
namespace {

using widgetkit::WidgetFamily;

// A configuration with no supportedFamilies call reports small then medium. Passing the same
// family twice yields one entry, so repeats collapse instead of being kept.
TEST(Configuration, FamiliesDefaultToAllAndNarrowInDeclarationOrder) {
  Script script;
  auto all = staticConfiguration("K", script);
  EXPECT_EQ(all.families(),
            (std::vector<WidgetFamily>{WidgetFamily::kSystemSmall, WidgetFamily::kSystemMedium}));

  auto medium = all.supportedFamilies({WidgetFamily::kSystemMedium, WidgetFamily::kSystemMedium});
  EXPECT_EQ(medium.families(), std::vector<WidgetFamily>{WidgetFamily::kSystemMedium});
  EXPECT_FALSE(medium.supports(WidgetFamily::kSystemSmall));
  // Modifiers return a changed copy; the original keeps its families.
  EXPECT_TRUE(all.supports(WidgetFamily::kSystemSmall));
}

TEST(Configuration, GalleryKeysAndTypeAreKept) {
  Script script;
  auto c = intentConfiguration("Binnacle", script)
               .configurationDisplayName("BINNACLE_WIDGET_TITLE")
               .description("BINNACLE_WIDGET_DESC");
  EXPECT_EQ(c.kind(), "Binnacle");
  EXPECT_EQ(c.type(), widgetkit::WidgetConfiguration::Type::kIntent);
  EXPECT_EQ(c.displayNameKey(), "BINNACLE_WIDGET_TITLE");
  EXPECT_EQ(c.descriptionKey(), "BINNACLE_WIDGET_DESC");
}

// The handler is registered for one session identifier. A call naming another identifier returns
// false and never reaches it. The matching call returns true and hands the handler a completion it
// may hold.
TEST(Configuration, BackgroundSessionEventsReachOnlyTheMatchingHandler) {
  Script script;
  std::vector<std::string> seen;
  // Holds the completion the handler was given, so the test can decide when to call it.
  std::function<void()> kept;
  auto c =
      staticConfiguration("K", script)
          .onBackgroundURLSessionEvents(
              "com.example.session", [&](const std::string& id, std::function<void()> completion) {
                seen.push_back(id);
                kept = std::move(completion);
              });
  bool completed = false;
  EXPECT_FALSE(c.handleBackgroundURLSessionEvents("com.example.other", [&] { completed = true; }));
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(c.handleBackgroundURLSessionEvents("com.example.session", [&] { completed = true; }));
  EXPECT_EQ(seen, std::vector<std::string>{"com.example.session"});
  EXPECT_FALSE(completed);  // the handler decides when the events are handled
  kept();
  EXPECT_TRUE(completed);

  // A freshly made configuration has no handler, so even the identifier that matched above is
  // refused with false.
  EXPECT_FALSE(
      staticConfiguration("K", script).handleBackgroundURLSessionEvents("com.example.session", [] {
      }));
}

// Each entry's JSON pairs an ISO date with its count. The second entry's half second survives both
// into the text as ".5" and into the Date's fraction. An "after" policy carries its date, and
// entries built without content have an empty view function.
TEST(Configuration, ServedTimelineCarriesEntryJsonAndPolicy) {
  Script script;
  auto timeline = staticConfiguration("K", script).timeline({});
  ASSERT_TRUE(timeline.ok());
  EXPECT_EQ(*timeline->entries[0].json,
            (foundation::Json{{"date", "2025-03-05T20:00:00Z"}, {"count", 1}}));
  EXPECT_EQ((*timeline->entries[1].json)["date"], "2025-03-05T21:00:00.5Z");
  EXPECT_EQ(timeline->entries[1].date, foundation::Date{1741208400.5});
  EXPECT_EQ(timeline->policy.toJson(),
            (foundation::Json{{"type", "after"}, {"date", "2025-03-05T23:00:00Z"}}));
  EXPECT_FALSE(timeline->entries[0].view);  // no content declared
}

// The content closure is stored, not run. The test checks that serving the timeline draws nothing,
// and that calling one entry's view draws just that entry (count 2).
TEST(Configuration, ContentTurnsEachEntryIntoItsView) {
  Script script;
  std::vector<int> drawn;
  auto c = widgetkit::StaticConfiguration("K", std::make_shared<ScriptedProvider>(script),
                                          [&](const CountEntry& e) {
                                            drawn.push_back(e.count);
                                            return swiftui::EmptyView();
                                          });
  auto timeline = c.timeline({});
  ASSERT_TRUE(timeline.ok());
  EXPECT_TRUE(drawn.empty());  // views are built when drawn, not when served
  timeline->entries[1].view();
  EXPECT_EQ(drawn, std::vector<int>{2});
}

// A "never" policy serialises with its type alone; the date field is left out, not set to null.
TEST(ReloadPolicy, NeverHasNoDate) {
  EXPECT_EQ(widgetkit::TimelineReloadPolicy::never().toJson(),
            (foundation::Json{{"type", "never"}}));
}

// An absent optional becomes JSON null, while a present empty string stays a string, so the two
// never merge.
TEST(OptionalJson, AbsentIsNull) {
  EXPECT_TRUE(widgetkit::optionalJson(std::optional<std::string>()).is_null());
  EXPECT_EQ(widgetkit::optionalJson(std::optional<std::string>("")), "");
}

// parseFamily takes both the short and the "system" prefixed names. Matching is case-sensitive
// ("Small" fails), and unknown or empty text gives nullopt. displaySize still returns a size for a
// device it does not know instead of failing.
TEST(Families, NamesAndSizes) {
  struct {
    const char* text;
    std::optional<WidgetFamily> family;
  } cases[] = {{"small", WidgetFamily::kSystemSmall},
               {"systemSmall", WidgetFamily::kSystemSmall},
               {"medium", WidgetFamily::kSystemMedium},
               {"systemMedium", WidgetFamily::kSystemMedium},
               {"large", std::nullopt},
               {"Small", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(widgetkit::parseFamily(c.text), c.family) << c.text;
  EXPECT_EQ(widgetkit::displaySize(WidgetFamily::kSystemMedium, "iphone-13-pro-max"),
            (widgetkit::DisplaySize{364, 170}));
  EXPECT_EQ(widgetkit::displaySize(WidgetFamily::kSystemSmall, "no-such-phone"),
            (widgetkit::DisplaySize{170, 170}));
}

// The first closure is chosen from 17.0 on and the second before it. The {9, 9} case expects
// legacy, which shows the comparison is numeric: as text, "9.9" would sort above "17.0".
TEST(ContainerBackground, FromIos17On) {
  struct {
    device::OsVersion os;
    bool modern;
  } cases[] = {
      {{16, 4}, false}, {{17, 0}, true}, {{17, 5}, true}, {{18, 0}, true}, {{9, 9}, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(widgetkit::byContainerBackgroundSupport(
                  c.os, [] { return std::string("modern"); }, [] { return std::string("legacy"); }),
              c.modern ? "modern" : "legacy")
        << c.os.text();
  }
}

}  // namespace
}  // namespace widgetkit_test
