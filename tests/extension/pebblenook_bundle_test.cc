// PebblenookBundle evaluated in process: its four widgets in gallery order with their
// families, gallery keys and configuration types, and the placeholder entries that the
// check-in, affirmation and mood diary widgets answer with for now.
#include "widgets/extension/pebblenook_bundle.h"

#include <gtest/gtest.h>

#include "foundation/json.h"
#include "test_environment.h"
#include "widgets/affirmation/affirmation_widget.h"
#include "widgets/binnacle/binnacle_widget.h"

namespace {

using foundation::Json;
using widgetkit::WidgetConfiguration;
using widgetkit_test::TestEnvironment;

// Builds a bundle and asks each of its widgets for a configuration in one environment, keeping the
// bundle's order, which the tests treat as gallery order.
std::vector<WidgetConfiguration> configurations(const widgetkit::WidgetEnvironment& env) {
  std::vector<WidgetConfiguration> out;
  for (auto& widget : widgets::PebblenookBundle().body(env)) out.push_back(widget->body(env));
  return out;
}

TEST(PebblenookBundle, DeclaresFourWidgetsInGalleryOrder) {
  TestEnvironment test;
  struct Expected {
    const char* kind;
    WidgetConfiguration::Type type;
    widgetkit::WidgetFamily family;
    const char* title;
    const char* description;
  } expected[] = {
      {"Checkin", WidgetConfiguration::Type::kIntent, widgetkit::WidgetFamily::kSystemMedium,
       "CHECKIN_WIDGET_TITLE", "CHECKIN_WIDGET_DESC"},
      {"StreakWidget", WidgetConfiguration::Type::kStatic, widgetkit::WidgetFamily::kSystemSmall,
       "STREAK_WIDGET_TITLE", "STREAK_WIDGET_DESC"},
      {"AffirmationWidget", WidgetConfiguration::Type::kStatic,
       widgetkit::WidgetFamily::kSystemMedium, "AFFIRMATION_WIDGET_TITLE",
       "AFFIRMATION_WIDGET_DESC"},
      {"Binnacle", WidgetConfiguration::Type::kIntent, widgetkit::WidgetFamily::kSystemMedium,
       "BINNACLE_WIDGET_TITLE", "BINNACLE_WIDGET_DESC"},
  };
  auto all = configurations(test.env);
  // Checked before the loop indexes expected, which has exactly four rows.
  ASSERT_EQ(all.size(), 4u);
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(expected[i].kind);
    EXPECT_EQ(all[i].kind(), expected[i].kind);
    EXPECT_EQ(all[i].type(), expected[i].type);
    // Each widget supports exactly one family.
    EXPECT_EQ(all[i].families(), std::vector<widgetkit::WidgetFamily>{expected[i].family});
    EXPECT_EQ(all[i].displayNameKey(), expected[i].title);
    EXPECT_EQ(all[i].descriptionKey(), expected[i].description);
  }
}

TEST(PebblenookBundle, WidgetsKeepTheirStoredProperties) {
  TestEnvironment test;
  widgets::Affirmation affirmation(test.env);
  EXPECT_EQ(affirmation.kind, "AffirmationWidget");
  EXPECT_EQ(affirmation.backgroundSessionIdentifier, "com.calmora.app.fetchAffirmationTask");

  auto all = configurations(test.env);
  // Only the affirmation widget takes background session events, and only its own session's.
  for (size_t i = 0; i < all.size(); ++i) {
    // Index 2 is the affirmation widget in gallery order. Every other configuration must lack a
    // session identifier.
    EXPECT_EQ(all[i].backgroundSessionIdentifier().has_value(), i == 2) << all[i].kind();
  }
  // A session that is not its own is refused and adds nothing to the log. Only the matching
  // identifier is handled, leaving the single line checked below.
  EXPECT_FALSE(all[2].handleBackgroundURLSessionEvents("com.other.session", [] {}));
  EXPECT_TRUE(
      all[2].handleBackgroundURLSessionEvents("com.calmora.app.fetchAffirmationTask", [] {}));
  EXPECT_EQ(test.log.lines(),
            std::vector<std::string>{"[AffirmationWidget] Received background session event for "
                                     "identifier: com.calmora.app.fetchAffirmationTask"});
}

TEST(PebblenookBundle, MoodDiaryPlaceholderShowsTheSampleWeekOldestFirst) {
  struct {
    const char* locale;
    std::vector<std::string> labels;
  } cases[] = {
      // 2025-03-05 is a Wednesday. French abbreviations ("jeu.") are cut to three characters.
      {"fr_FR", {"Jeu", "Ven", "Sam", "Dim", "Lun", "Hier", "Aujourd'hui"}},
      {"en_US", {"Thu", "Fri", "Sat", "Sun", "Mon", "Hier", "Aujourd'hui"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // 2025-03-05T20:00:00Z, which is 21:00 in Madrid, so the local day is still the 5th.
    TestEnvironment test(foundation::Date{1741204800}, "Europe/Madrid", c.locale);
    // Today and yesterday come from this string table, so both locales show these French words,
    // while older days use the locale's weekday names.
    test.strings = {{"TODAY_LABEL", "Aujourd'hui"}, {"YESTERDAY_LABEL", "Hier"}};
    // Index 3 is the mood diary widget. The empty braces give the placeholder a default context.
    auto entry = configurations(test.env)[3].placeholder({});
    ASSERT_TRUE(entry.ok());
    const Json& days = (*entry->json)["moodDays"];
    ASSERT_EQ(days.size(), 7u);
    std::vector<std::string> labels, moods;
    for (const Json& d : days) {
      labels.push_back(d["dayLabel"]);
      moods.push_back(d["mood"]);
    }
    EXPECT_EQ(labels, c.labels);
    // The sample moods are fixed and do not depend on the locale; the sixth day is empty.
    EXPECT_EQ(moods, (std::vector<std::string>{"veryWell", "well", "neutral", "bad", "veryBad",
                                               "emptyDay", "well"}));
    // Days start at local midnight in Madrid (UTC+1 in March).
    EXPECT_EQ(days[6]["date"], "2025-03-04T23:00:00Z");
    EXPECT_EQ(days[0]["date"], "2025-02-26T23:00:00Z");
    // The placeholder reports no id.
    EXPECT_EQ((*entry->json)["hasUid"], false);
  }
}

}  // namespace
