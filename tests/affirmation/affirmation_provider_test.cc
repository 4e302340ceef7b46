// AffirmationProvider over fixed clocks and an in-memory store: the once-per-calendar-day
// fetch decision and its stored time, the two entries to the next local midnight, the record
// and user-id fallbacks, and every log line.
#include "widgets/affirmation/affirmation_provider.h"

#include <gtest/gtest.h>

#include "support/dates.h"
#include "support/fake_user_defaults.h"

namespace widgets {
namespace {

using foundation::Date;
using foundation::PropertyListValue;

using testsupport::at;

// Each provider() call builds a new provider over the shared clock, stores and log. Its localizer
// returns "localized " plus the key, and its fetch starter only counts calls.
class AffirmationProviderTest : public ::testing::Test {
 protected:
  AffirmationProvider provider(const std::string& zone = "Europe/Madrid") {
    return AffirmationProvider(
        foundation::Calendar(*foundation::TimeZone::named(zone), clock), stores, log,
        [](std::string_view key) { return "localized " + std::string(key); },
        [this] { ++fetches; });
  }
  // A direct reference to the suite's values, used to seed keys and inspect writes.
  std::map<std::string, PropertyListValue, std::less<>>& store() {
    return stores.suite("group.com.calmora.calmorapp.widgets").values;
  }
  // Checks that the completion runs exactly once, and runs before getTimeline returns.
  AffirmationTimeline timeline(const std::string& zone = "Europe/Madrid") {
    AffirmationTimeline out;
    int calls = 0;
    provider(zone).getTimeline([&](AffirmationTimeline t) {
      out = std::move(t);
      ++calls;
    });
    EXPECT_EQ(calls, 1);
    return out;
  }

  foundation::FixedClock clock{at("2025-03-05T20:00:00Z")};  // 21:00 in Madrid
  testsupport::FakeSuiteOpener stores;
  foundation::MemoryLogSink log;
  int fetches = 0;
};

// A stored value that is not a date, whether a string or a float, counts as never fetched. Only
// the local calendar day is compared, not the order of the two times. So a fetch time later today
// still skips, while one dated tomorrow fetches.
TEST_F(AffirmationProviderTest, FetchesOncePerCalendarDayAndStoresTheTime) {
  static const struct {
    const char* name;
    const char* now;
    std::optional<PropertyListValue> lastFetch;
    bool fetch;
    const char* decisionLine;
  } cases[] = {
      {"never fetched", "2025-03-05T20:00:00Z", std::nullopt, true,
       "[AffirmationProvider] DECISION: Fetching new affirmation (first time)."},
      {"not a date", "2025-03-05T20:00:00Z", PropertyListValue::string("2025-03-05"), true,
       "[AffirmationProvider] DECISION: Fetching new affirmation (first time)."},
      {"a number", "2025-03-05T20:00:00Z", PropertyListValue::floating(1741204800), true,
       "[AffirmationProvider] DECISION: Fetching new affirmation (first time)."},
      {"23:59 yesterday, now 00:01", "2025-03-04T23:01:00Z",
       PropertyListValue::date(at("2025-03-04T22:59:00Z")), true,
       "[AffirmationProvider] DECISION: Fetching new affirmation (last fetch was different day)."},
      {"earlier today", "2025-03-05T20:00:00Z", PropertyListValue::date(at("2025-03-04T23:30:00Z")),
       false, "[AffirmationProvider] DECISION: Skipping fetch (last fetch was today)."},
      {"later today (clock moved back)", "2025-03-05T08:00:00Z",
       PropertyListValue::date(at("2025-03-05T22:00:00Z")), false,
       "[AffirmationProvider] DECISION: Skipping fetch (last fetch was today)."},
      {"a later day (clock moved back)", "2025-03-05T08:00:00Z",
       PropertyListValue::date(at("2025-03-06T08:00:00Z")), true,
       "[AffirmationProvider] DECISION: Fetching new affirmation (last fetch was different day)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store().clear();
    store()["sharedUid"] = PropertyListValue::string("user-1");
    if (c.lastFetch) store()["affirmationLastFetchTime"] = *c.lastFetch;
    // For example, 22:59Z on 4 March is 23:59 in Madrid, and 23:01Z is 00:01 on 5 March: a
    // different day.
    clock.set(at(c.now));
    fetches = 0;
    log.clear();
    timeline();
    EXPECT_EQ(fetches, c.fetch ? 1 : 0);
    auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.decisionLine), lines.end());
    // A fetch stores now as the fetch time; a skip leaves the stored value as it was.
    if (c.fetch) {
      EXPECT_EQ(store()["affirmationLastFetchTime"], PropertyListValue::date(at(c.now)));
      EXPECT_NE(std::find(lines.begin(), lines.end(),
                          "[AffirmationProvider] Saved current time " +
                              foundation::logDescription(at(c.now)) + " as last fetch time."),
                lines.end());
    } else {
      EXPECT_EQ(store()["affirmationLastFetchTime"], *c.lastFetch);
    }
  }
}

TEST_F(AffirmationProviderTest, TwoEntriesToTheNextLocalMidnightWithEveryLogLine) {
  store()["sharedUid"] = PropertyListValue::string("user-1");
  // 07:00Z is earlier the same Madrid day as 21:00, so no fetch happens and the stored record is
  // shown.
  store()["affirmationLastFetchTime"] = PropertyListValue::date(at("2025-03-05T07:00:00Z"));
  store()["affirmationData"] = PropertyListValue::data(R"({"text":"Eres luz","color":"gold"})");
  AffirmationTimeline t = timeline();
  const Date midnight = at("2025-03-05T23:00:00Z");  // 00:00 of 6 March in Madrid
  EXPECT_EQ(t.entries, (std::vector<AffirmationEntry>{{clock.now(), "Eres luz", "gold", true},
                                                      {midnight, "Eres luz", "gold", true}}));
  EXPECT_EQ(t.reloadAfter, midnight);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "[AffirmationProvider] Found UID: user-1. Checking fetch condition.",
                "[AffirmationProvider] Found last fetch time: 2025-03-05 07:00:00 +0000. Is same "
                "day as now? true",
                "[AffirmationProvider] DECISION: Skipping fetch (last fetch was today).",
                "[AffirmationProvider] Deserialized affirmation: Text='Eres luz', Color='gold'",
                "[AffirmationProvider] Provided timeline with 2 entries. Next update at "
                "2025-03-05 23:00:00 +0000.",
            }));
  // Across a daylight-saving change the next midnight is a local one, not 24 hours on.
  clock.set(at("2025-03-29T12:00:00Z"));
  // Before the spring change Madrid is UTC+1, so midnight on 30 March is 23:00Z on the 29th.
  EXPECT_EQ(timeline().reloadAfter, at("2025-03-29T23:00:00Z"));
  clock.set(at("2025-03-30T12:00:00Z"));
  // After the change it is UTC+2, so midnight on 31 March is 22:00Z on the 30th, 23 hours after
  // the previous one.
  EXPECT_EQ(timeline().reloadAfter, at("2025-03-30T22:00:00Z"));
}

// An empty text falls back to the placeholder but keeps the colour, while an empty colour stays
// empty. A missing colour becomes blush. A non-string member, an array or a non-object rejects the
// whole record.
TEST_F(AffirmationProviderTest, StoredRecordsAndTheirFallbacks) {
  const std::string kPlaceholder = kAffirmationPlaceholder;
  static const struct {
    const char* name;
    std::optional<std::string> record;
    std::string text;
    std::string color;
    std::string line;
  } cases[] = {
      {"no record", std::nullopt, kAffirmationPlaceholder, "blush",
       "[AffirmationProvider] No serialized affirmation data found for key affirmationData"},
      {"empty text", R"({"text":"","color":"gold"})", kAffirmationPlaceholder, "gold",
       "[AffirmationProvider] Deserialized affirmation: Text='', Color='gold'"},
      {"no colour", R"({"text":"Hola"})", "Hola", "blush",
       "[AffirmationProvider] Deserialized affirmation: Text='Hola', Color='nil'"},
      {"empty colour stays", R"({"text":"Hola","color":""})", "Hola", "",
       "[AffirmationProvider] Deserialized affirmation: Text='Hola', Color=''"},
      {"a number member", R"({"text":"Hola","color":3})", kAffirmationPlaceholder, "blush",
       "[AffirmationProvider] Failed to cast deserialized affirmation object to [String: String]"},
      {"an array", R"(["Hola"])", kAffirmationPlaceholder, "blush",
       "[AffirmationProvider] Failed to cast deserialized affirmation object to [String: String]"},
      {"not JSON", "Hola", kAffirmationPlaceholder, "blush",
       "[AffirmationProvider] Error deserializing affirmation data: "},
      {"a JSON string", R"("Hola")", kAffirmationPlaceholder, "blush",
       "[AffirmationProvider] Error deserializing affirmation data: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store().clear();
    store()["sharedUid"] = PropertyListValue::string(" ");  // blanks count as an id
    // Fetched today, so no fetch runs, and the stored record alone decides the entries.
    store()["affirmationLastFetchTime"] = PropertyListValue::date(clock.now());
    if (c.record) store()["affirmationData"] = PropertyListValue::data(*c.record);
    log.clear();
    AffirmationTimeline t = timeline();
    ASSERT_EQ(t.entries.size(), 2u);
    for (const AffirmationEntry& e : t.entries) {
      EXPECT_EQ(e.affirmation, c.text);
      EXPECT_EQ(e.colorName, c.color);
      EXPECT_TRUE(e.hasUid);
    }
    auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      // Matched as a prefix, since error lines continue with a message after the colon.
      return l.rfind(c.line, 0) == 0;
    })) << c.line;
  }
}

// A missing or empty id shows the localized invitation in blush, ignores the stored record, starts
// no fetch and stores no fetch time.
TEST_F(AffirmationProviderTest, WithoutAUserIdTheLocalizedInvitationAndNoFetch) {
  for (std::optional<std::string> uid :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    store().clear();
    if (uid) store()["sharedUid"] = PropertyListValue::string(*uid);
    store()["affirmationData"] = PropertyListValue::data(R"({"text":"Hola","color":"sky"})");
    log.clear();
    AffirmationTimeline t = timeline();
    ASSERT_EQ(t.entries.size(), 2u);
    for (const AffirmationEntry& e : t.entries) {
      EXPECT_EQ(e.affirmation, "localized AFFIRMATION_PLACEHOLDER_NO_UID");
      EXPECT_EQ(e.colorName, "blush");
      EXPECT_FALSE(e.hasUid);
    }
    EXPECT_EQ(fetches, 0);
    EXPECT_FALSE(store().count("affirmationLastFetchTime"));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "[AffirmationProvider] UID missing or empty. Displaying placeholder "
                  "affirmation.",
                  "[AffirmationProvider] Provided timeline with 2 entries. Next update "
                  "at 2025-03-05 23:00:00 +0000."}));
  }
  // A store that does not open counts as no user id.
  stores.failOpen = true;
  EXPECT_FALSE(timeline().entries[0].hasUid);
  EXPECT_EQ(fetches, 0);
}

// Both placeholder and snapshot are built at now, with the placeholder text, blush and no user id.
// The store is never opened, even though an id is stored.
TEST_F(AffirmationProviderTest, PlaceholderAndSnapshotNeverReadTheStore) {
  store()["sharedUid"] = PropertyListValue::string("user-1");
  const AffirmationEntry expected{clock.now(), kAffirmationPlaceholder, "blush", false};
  EXPECT_EQ(provider().placeholder(), expected);
  EXPECT_TRUE(log.lines().empty());
  std::optional<AffirmationEntry> snapshot;
  provider().getSnapshot([&](AffirmationEntry e) { snapshot = e; });
  EXPECT_EQ(snapshot, expected);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[AffirmationProvider] Providing snapshot with "
                                                  "forced placeholder data."});
  EXPECT_EQ(stores.openCalls, 0);
  EXPECT_EQ(fetches, 0);
}

}  // namespace
}  // namespace widgets
