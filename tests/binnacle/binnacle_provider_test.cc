/*
 * Tests the provider of the seven-day mood widget, using a fixture that builds a fresh provider on
 * each call from a frozen clock, a named zone and locale, a fake shared store, an in-memory log
 * and a string lookup. Tests change the fixture's fields first (zone_, locale_, clock_, strings_,
 * stored values) and then call provider(), so the new provider sees those changes. The tests check
 * the day records read from the stored mood map and every fallback with its exact log lines. They
 * also check the days' dates and the next reload across clock changes, the day labels in several
 * languages, and the placeholder, snapshot and timeline entries.
 */
#include "widgets/binnacle/binnacle_provider.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/clock.h"
#include "foundation/log.h"
#include "shared/widget_store_contract.h"
#include "support/dates.h"
#include "support/fake_user_defaults.h"

namespace widgets {
namespace {

using foundation::Date;
using foundation::PropertyListValue;
using shared::WidgetStoreContract;

using testsupport::at;

// These log lines are compared whole, so changing any message the provider writes breaks these
// tests.
constexpr const char* kCalled = "[BinnacleProvider] readMoodDataFromUserDefaults called.";
constexpr const char* kRead = "[BinnacleProvider] Successfully deserialized mood data.";
constexpr const char* kFallback =
    "[BinnacleProvider] Debug: Generating empty mood days for fallback.";
constexpr const char* kCastFailed =
    "[BinnacleProvider] Failed to cast deserialized mood data to [String: String].";
constexpr const char* kNoData =
    "[BinnacleProvider] No serialized mood data found for key moodsDataKey";

// Seven "emptyDay" moods, one per day of the week: what every fallback path yields.
const std::vector<std::string> kAllEmpty(7, "emptyDay");

// A device: a frozen clock, a zone, a locale, the shared store, the log and a string table.
class BinnacleProviderTest : public ::testing::Test {
 protected:
  // A new provider is built on every call, so fields changed since the last call take effect. The
  // lookup lambda captures this, so it reads strings_ at lookup time.
  BinnacleProvider provider() {
    return BinnacleProvider(foundation::Calendar(*foundation::TimeZone::named(zone_), clock_),
                            foundation::Locale::named(locale_), store_, log_,
                            [this](std::string_view key) {
                              // A key with no entry in strings_ comes back unchanged, the way a
                              // string table answers a key it lacks.
                              auto it = strings_.find(std::string(key));
                              return it == strings_.end() ? std::string(key) : it->second;
                            });
  }
  void setNow(const char* iso) { clock_.set(at(iso)); }
  // insert_or_assign replaces any earlier map, so a loop can store one map per case under the same
  // key.
  void put(PropertyListValue value) {
    store_.suite(WidgetStoreContract::kSuiteName)
        .values.insert_or_assign(std::string(WidgetStoreContract::kMoodsDataKey), value);
  }
  // Stores the user id as a plain string under its own key in the same suite as the mood map.
  void putUid(const char* uid) {
    store_.suite(WidgetStoreContract::kSuiteName)
        .values.insert_or_assign(std::string(WidgetStoreContract::kUidKey),
                                 PropertyListValue::string(uid));
  }
  // Clearing the log first leaves log_.lines() holding only this call's lines. The callback runs
  // before getTimeline returns, so result is filled when the expectations run, and it must run
  // exactly once with one entry.
  ProviderTimeline<BinnacleEntry> timeline() {
    log_.clear();
    int calls = 0;
    ProviderTimeline<BinnacleEntry> result;
    provider().getTimeline({}, [&](ProviderTimeline<BinnacleEntry> t) {
      ++calls;
      result = std::move(t);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.entries.size(), 1u);
    // A default entry is added when none came, so callers that index entries[0] fail on the
    // expectations above instead of reading past the end.
    if (result.entries.empty()) result.entries.emplace_back();
    return result;
  }

  // rawValue turns each mood into its string name, the form the expectations compare with "well",
  // "emptyDay" and so on.
  static std::vector<std::string> moods(const std::vector<MoodDay>& days) {
    std::vector<std::string> out;
    for (const MoodDay& d : days) out.emplace_back(rawValue(d.mood));
    return out;
  }
  static std::vector<std::string> labels(const std::vector<MoodDay>& days) {
    std::vector<std::string> out;
    for (const MoodDay& d : days) out.push_back(d.dayLabel);
    return out;
  }
  // Each day's local calendar day, oldest first.
  std::vector<std::string> keys(const std::vector<MoodDay>& days) const {
    std::vector<std::string> out;
    for (const MoodDay& d : days) {
      // The keys are formatted with the "en" locale in the fixture's zone, so they have ASCII
      // digits and the expected form whatever locale_ the test sets.
      out.push_back(foundation::formatDate(d.date, "yyyy-MM-dd", foundation::Locale::named("en"),
                                           *foundation::TimeZone::named(zone_)));
    }
    return out;
  }

  foundation::FixedClock clock_{at("2025-03-05T10:00:00+01:00")};  // a Wednesday
  std::string zone_ = "Europe/Madrid";
  std::string locale_ = "es_ES";
  // Only today's and yesterday's labels are in the table, so every other label comes from the
  // locale's weekday names.
  std::map<std::string, std::string> strings_ = {{"TODAY_LABEL", "Hoy"},
                                                 {"YESTERDAY_LABEL", "Ayer"}};
  testsupport::FakeSuiteOpener store_;
  foundation::MemoryLogSink log_;
};

// ---------------------------------------------------------------------------------------------
// Reading the mood map: every fallback with its log lines.

std::string processed(const char* key, const char* label, const char* moodString,
                      const char* mood) {
  // Builds one per-day debug line as the provider writes it: date key, label, the stored string
  // ("nil" when the day has no key) and the mood it became.
  return std::string("Debug: Processed day - Date: ") + key + ", Label: " + label +
         ", MoodString: " + moodString + ", MoodType: " + mood;
}

TEST_F(BinnacleProviderTest, MoodMapFallbacksAndLogLines) {
  // The six days before today, from yesterday back to Thursday 27 February, newest first, which is
  // the order they are logged in. None of them has a stored mood in the cases that use this list.
  const std::vector<std::string> kNilDays = {
      processed("2025-03-04", "Ayer", "nil", "emptyDay"),
      processed("2025-03-03", "Lun", "nil", "emptyDay"),
      processed("2025-03-02", "Dom", "nil", "emptyDay"),
      processed("2025-03-01", "Sáb", "nil", "emptyDay"),
      processed("2025-02-28", "Vie", "nil", "emptyDay"),
      processed("2025-02-27", "Jue", "nil", "emptyDay"),
  };
  // Expected log for a map that deserializes: the call line, the success line, the map as the
  // provider prints it, today's line, and then the six older days. Today is logged before the
  // rest.
  auto readLines = [&](const char* map, std::string today) {
    std::vector<std::string> lines = {kCalled, kRead,
                                      std::string("[BinnacleProvider] Debug: Found deserialized "
                                                  "moods: ") +
                                          map,
                                      std::move(today)};
    lines.insert(lines.end(), kNilDays.begin(), kNilDays.end());
    return lines;
  };
  // Valid JSON that is not an object of strings logs the cast failure followed by the fallback
  // line.
  const std::vector<std::string> kCastFallback = {kCalled, kCastFailed, kFallback};

  // stored is std::nullopt when the moods key is absent. "Well" gives emptyDay because mood names
  // match exactly and unknown names become emptyDay. One number value fails the whole map, so even
  // today's "well" is lost. A text value instead of bytes counts as no data.
  static const struct {
    const char* name;
    std::optional<PropertyListValue> stored;
    std::vector<std::string> moods;  // oldest first
  } cases[] = {
      {"today well only",
       PropertyListValue::data(R"({"2025-03-05":"well"})"),
       {"emptyDay", "emptyDay", "emptyDay", "emptyDay", "emptyDay", "emptyDay", "well"}},
      {"Well with a capital W", PropertyListValue::data(R"({"2025-03-05":"Well"})"), kAllEmpty},
      {"a number value", PropertyListValue::data(R"({"2025-03-05":"well","2025-03-04":3})"),
       kAllEmpty},
      {"a top-level array", PropertyListValue::data(R"(["well"])"), kAllEmpty},
      {"a bare JSON string", PropertyListValue::data(R"("well")"), kAllEmpty},
      {"bytes that are not JSON", PropertyListValue::data("{"), kAllEmpty},
      {"no map", std::nullopt, kAllEmpty},
      {"a string, not bytes", PropertyListValue::string(R"({"2025-03-05":"well"})"), kAllEmpty},
      {"only members too old or in the future",
       PropertyListValue::data(
           R"({"2025-02-26":"well","2025-02-20":"bad","2025-03-06":"veryWell","2026-03-05":"bad"})"),
       kAllEmpty},
      {"an empty map", PropertyListValue::data("{}"), kAllEmpty},
  };
  // Cases missing from this map (a bare JSON string, bytes that are not JSON) are parse errors and
  // are checked by prefix in the else branch. The printed map lists its keys in ascending order,
  // not in stored order: 2025-02-20 comes before 2025-02-26.
  const std::map<std::string, std::vector<std::string>> expectedLines = {
      {"today well only",
       readLines(R"(["2025-03-05": "well"])", processed("2025-03-05", "Hoy", "well", "well"))},
      {"Well with a capital W",
       readLines(R"(["2025-03-05": "Well"])", processed("2025-03-05", "Hoy", "Well", "emptyDay"))},
      {"a number value", kCastFallback},
      {"a top-level array", kCastFallback},
      {"no map", {kCalled, kNoData, kFallback}},
      {"a string, not bytes", {kCalled, kNoData, kFallback}},
      {"only members too old or in the future",
       readLines(R"(["2025-02-20": "bad", "2025-02-26": "well", "2025-03-06": "veryWell", )"
                 R"("2026-03-05": "bad"])",
                 processed("2025-03-05", "Hoy", "nil", "emptyDay"))},
      {"an empty map", readLines("[:]", processed("2025-03-05", "Hoy", "nil", "emptyDay"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The suite is cleared so the "no map" case does not see the previous case's value.
    store_.suite(WidgetStoreContract::kSuiteName).values.clear();
    if (c.stored) put(*c.stored);
    log_.clear();
    const std::vector<MoodDay> days = provider().readMoodDataFromUserDefaults();
    EXPECT_EQ(moods(days), c.moods);
    // Labels do not depend on the stored data: every case gives the same Spanish week, Thursday to
    // "Hoy".
    EXPECT_EQ(labels(days),
              (std::vector<std::string>{"Jue", "Vie", "Sáb", "Dom", "Lun", "Ayer", "Hoy"}));
    const std::vector<std::string> lines = log_.lines();
    if (auto it = expectedLines.find(c.name); it != expectedLines.end()) {
      EXPECT_EQ(lines, it->second);
    } else {
      // A parse error: its description is free, the line's start and the fallback are not.
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_EQ(lines[0], kCalled);
      // rfind with position 0 returns 0 only when the line starts with the prefix.
      EXPECT_EQ(lines[1].rfind("[BinnacleProvider] Error deserializing mood data: ", 0), 0u)
          << lines[1];
      // The error text after the prefix must not be empty.
      EXPECT_GT(lines[1].size(),
                std::string("[BinnacleProvider] Error deserializing mood data: ").size());
      EXPECT_EQ(lines[2], kFallback);
    }
  }
}

// Values are stored, but failOpen makes opening the suite fail. The moods and the user id are then
// both unreachable, so the result is empty days and hasUid is false.
TEST_F(BinnacleProviderTest, AStoreThatCannotBeOpenedGivesEmptyDays) {
  put(PropertyListValue::data(R"({"2025-03-05":"well"})"));
  putUid("user-1");
  store_.failOpen = true;
  const ProviderTimeline<BinnacleEntry> t = timeline();
  EXPECT_EQ(moods(t.entries[0].moodDays), kAllEmpty);
  EXPECT_FALSE(t.entries[0].hasUid);
  // getTimeline logs its own line before the read. The read then logs that it could not open the
  // suite, naming it, and falls back.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                              "[BinnacleProvider] getTimeline called.",
                              kCalled,
                              "[BinnacleProvider] Error: Could not access UserDefaults for App "
                              "Group: group.com.calmora.calmorapp.widgets",
                              kFallback,
                          }));
}

// Every day of the week in order, each with the mood of its own key.
TEST_F(BinnacleProviderTest, EachDayTakesTheMoodOfItsOwnKey) {
  // One key per day from Thursday to Wednesday. "emptyDay" can also be stored as an explicit mood.
  put(PropertyListValue::data(
      R"({"2025-02-27":"veryBad","2025-02-28":"bad","2025-03-01":"neutral","2025-03-02":"well",)"
      R"("2025-03-03":"veryWell","2025-03-04":"emptyDay","2025-03-05":"bad"})"));
  const std::vector<MoodDay> days = provider().readMoodDataFromUserDefaults();
  EXPECT_EQ(moods(days), (std::vector<std::string>{"veryBad", "bad", "neutral", "well", "veryWell",
                                                   "emptyDay", "bad"}));
  // The set collapses equal ids, so seven entries proves all seven ids differ.
  std::set<std::string> ids;
  for (const MoodDay& d : days) ids.insert(d.id);
  EXPECT_EQ(ids.size(), 7u);  // every record has an id of its own
}

// The keys are calendar years, never the years weeks belong to: around New Year the two
// differ (29 December 2024 starts the first week of 2025). A zone far east reaches a new
// year first.
TEST_F(BinnacleProviderTest, EachDayTakesItsMoodAcrossTheYearsEdge) {
  static const struct {
    const char* zone;
    const char* now;
    const char* json;  // the host app's keys for the seven days, with a mood each
  } cases[] = {
      {"Europe/Madrid", "2025-01-02T10:00:00+01:00",
       R"({"2024-12-27":"veryBad","2024-12-28":"bad","2024-12-29":"neutral",)"
       R"("2024-12-30":"well","2024-12-31":"veryWell","2025-01-01":"bad","2025-01-02":"well"})"},
      {"Europe/Madrid", "2024-12-31T23:59:00+01:00",
       R"({"2024-12-25":"veryBad","2024-12-26":"bad","2024-12-27":"neutral",)"
       R"("2024-12-28":"well","2024-12-29":"veryWell","2024-12-30":"bad","2024-12-31":"well"})"},
      {"Pacific/Kiritimati", "2025-12-31T11:00:00Z",  // 1 January 2026, 01:00 there
       R"({"2025-12-26":"veryBad","2025-12-27":"bad","2025-12-28":"neutral",)"
       R"("2025-12-29":"well","2025-12-30":"veryWell","2025-12-31":"bad","2026-01-01":"well"})"},
  };
  // Each case changes zone_ and the clock before calling provider(), so the week is worked out in
  // that zone. put replaces the previous case's map.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.now);
    zone_ = c.zone;
    setNow(c.now);
    put(PropertyListValue::data(c.json));
    EXPECT_EQ(
        moods(provider().readMoodDataFromUserDefaults()),
        (std::vector<std::string>{"veryBad", "bad", "neutral", "well", "veryWell", "bad", "well"}));
  }
}

// The host app writes its keys with ASCII digits whatever the device's language.
TEST_F(BinnacleProviderTest, DayKeysUseAsciiDigitsInEveryLocale) {
  // These locales write digits other than ASCII by default, yet today's "2025-03-05" key must
  // still be found.
  for (const char* locale : {"ar_EG", "bn_BD", "fa_IR", "en_US"}) {
    SCOPED_TRACE(locale);
    locale_ = locale;
    put(PropertyListValue::data(R"({"2025-03-05":"well"})"));
    EXPECT_EQ(moods(provider().readMoodDataFromUserDefaults()).back(), "well");
  }
}

// ---------------------------------------------------------------------------------------------
// The seven days and the midnight refresh, in zones whose clocks change (some at midnight).

TEST_F(BinnacleProviderTest, SevenDaysAndTheComingMidnightAcrossClockChanges) {
  // now is the frozen instant. oldest and today are the expected first and last day keys, and next
  // is the expected reload instant, the start of the following local day.
  static const struct {
    const char* zone;
    const char* now;
    const char* oldest;  // the oldest day's key; the others follow day by day
    const char* today;
    const char* next;
  } cases[] = {
      // No change: the coming midnight one minute after 23:59.
      {"Europe/Madrid", "2025-03-05T23:59:00+01:00", "2025-02-27", "2025-03-05",
       "2025-03-06T00:00:00+01:00"},
      {"Europe/Madrid", "2025-03-05T00:00:00+01:00", "2025-02-27", "2025-03-05",
       "2025-03-06T00:00:00+01:00"},
      // Madrid springs forward at 02:00 and falls back at 03:00: 23- and 25-hour days.
      {"Europe/Madrid", "2025-03-30T12:00:00+02:00", "2025-03-24", "2025-03-30",
       "2025-03-31T00:00:00+02:00"},
      {"Europe/Madrid", "2025-03-29T23:59:00+01:00", "2025-03-23", "2025-03-29",
       "2025-03-30T00:00:00+01:00"},
      {"Europe/Madrid", "2025-10-26T02:30:00+01:00", "2025-10-20", "2025-10-26",
       "2025-10-27T00:00:00+01:00"},
      {"Europe/Madrid", "2025-10-31T00:10:00+01:00", "2025-10-25", "2025-10-31",
       "2025-11-01T00:00:00+01:00"},
      // Santiago skips its midnight on 7 September: that day starts at 01:00.
      {"America/Santiago", "2025-09-06T23:59:00-04:00", "2025-08-31", "2025-09-06",
       "2025-09-07T01:00:00-03:00"},
      {"America/Santiago", "2025-09-06T00:30:00-04:00", "2025-08-31", "2025-09-06",
       "2025-09-07T01:00:00-03:00"},
      {"America/Santiago", "2025-09-07T01:00:00-03:00", "2025-09-01", "2025-09-07",
       "2025-09-08T00:00:00-03:00"},
      {"America/Santiago", "2025-09-10T08:00:00-03:00", "2025-09-04", "2025-09-10",
       "2025-09-11T00:00:00-03:00"},
      // ... and lives 23:00-24:00 of 5 April twice.
      {"America/Santiago", "2025-04-05T23:30:00-03:00", "2025-03-30", "2025-04-05",
       "2025-04-06T00:00:00-04:00"},
      {"America/Santiago", "2025-04-05T23:30:00-04:00", "2025-03-30", "2025-04-05",
       "2025-04-06T00:00:00-04:00"},
      // Havana skips midnight on 9 March and lives 00:00-01:00 of 2 November twice.
      {"America/Havana", "2025-03-08T23:59:00-05:00", "2025-03-02", "2025-03-08",
       "2025-03-09T01:00:00-04:00"},
      {"America/Havana", "2025-03-12T12:00:00-04:00", "2025-03-06", "2025-03-12",
       "2025-03-13T00:00:00-04:00"},
      {"America/Havana", "2025-11-02T00:30:00-05:00", "2025-10-27", "2025-11-02",
       "2025-11-03T00:00:00-05:00"},
      {"America/Havana", "2025-11-01T23:59:00-04:00", "2025-10-26", "2025-11-01",
       "2025-11-02T00:00:00-04:00"},
      // Beirut skips midnight on 30 March.
      {"Asia/Beirut", "2025-03-31T10:00:00+03:00", "2025-03-25", "2025-03-31",
       "2025-04-01T00:00:00+03:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.now);
    zone_ = c.zone;
    setNow(c.now);
    const ProviderTimeline<BinnacleEntry> t = timeline();
    // reloadAfter must be set and strictly later than now. It is compared as ISO 8601 text so a
    // mismatch prints readable instants.
    ASSERT_TRUE(t.reloadAfter);
    EXPECT_EQ(foundation::iso8601(*t.reloadAfter), foundation::iso8601(at(c.next)));
    EXPECT_GT(*t.reloadAfter, clock_.now());

    const std::vector<MoodDay>& days = t.entries[0].moodDays;
    ASSERT_EQ(days.size(), 7u);
    std::vector<std::string> expectedKeys;
    // The expected keys are built on their own: noon UTC of the oldest day, stepped one day at a
    // time in UTC, where no clock change can move a key. For example, oldest "2025-03-24" gives 24
    // to 30 March.
    const foundation::Calendar utc(foundation::TimeZone::utc(), clock_);
    Date day = at((std::string(c.oldest) + "T12:00:00Z").c_str());
    for (int k = 0; k < 7; ++k, day = utc.addingDays(day, 1)) {
      expectedKeys.push_back(foundation::formatDate(
          day, "yyyy-MM-dd", foundation::Locale::named("en"), foundation::TimeZone::utc()));
    }
    EXPECT_EQ(keys(days), expectedKeys);
    EXPECT_EQ(expectedKeys.back(), c.today);
    EXPECT_EQ(days[6].dayLabel, "Hoy");
    EXPECT_EQ(days[5].dayLabel, "Ayer");
    // Dates must strictly increase, even across a 23- or 25-hour day.
    for (size_t i = 1; i < days.size(); ++i) EXPECT_LT(days[i - 1].date, days[i].date);
    // Today's date is the first moment of today.
    const foundation::Calendar calendar(*foundation::TimeZone::named(c.zone), clock_);
    // On a day whose midnight is skipped, such as Santiago on 7 September, the first moment of the
    // day is 01:00, not 00:00.
    EXPECT_EQ(days[6].date, calendar.startOfDay(clock_.now()));
  }
}

// With no clock change at midnight, each day is that day's local midnight.
TEST_F(BinnacleProviderTest, DaysStartAtLocalMidnight) {
  // Madrid on 31 March 2025, the day after the spring change. The week runs from 25 March 00:00
  // +01:00 (24 March 23:00Z) to 31 March 00:00 +02:00 (30 March 22:00Z).
  setNow("2025-03-31T12:00:00+02:00");
  const std::vector<MoodDay> days = provider().generateEmptyMoodDays();
  ASSERT_EQ(days.size(), 7u);
  EXPECT_EQ(foundation::iso8601(days[0].date), "2025-03-24T23:00:00Z");  // 00:00 +01:00
  EXPECT_EQ(foundation::iso8601(days[6].date), "2025-03-30T22:00:00Z");  // 00:00 +02:00
}

// ---------------------------------------------------------------------------------------------
// Day labels.

TEST_F(BinnacleProviderTest, DayLabelsByLanguage) {
  // "Ayer" and "Hoy" always come from strings_, whatever the locale. Only the five older labels
  // follow the locale's weekday names.
  static const struct {
    const char* locale;
    std::vector<std::string> labels;  // oldest first; Thursday 27 February to today
  } cases[] = {
      // Four characters with the full stop ("lun.") cut to three.
      {"fr_FR", {"Jeu", "Ven", "Sam", "Dim", "Lun", "Ayer", "Hoy"}},
      // Kept whole, full stop and all.
      {"pt_BR", {"Qui.", "Sex.", "Sáb.", "Dom.", "Seg.", "Ayer", "Hoy"}},
      {"pt_PT", {"Quinta", "Sexta", "Sábado", "Domingo", "Segunda", "Ayer", "Hoy"}},
      {"es_MX", {"Jue", "Vie", "Sáb", "Dom", "Lun", "Ayer", "Hoy"}},
      {"en_US", {"Thu", "Fri", "Sat", "Sun", "Mon", "Ayer", "Hoy"}},
      {"de_DE", {"Do.", "Fr.", "Sa.", "So.", "Mo.", "Ayer", "Hoy"}},
      // No language: the string tables answer in the development language, Spanish, and the
      // weekdays follow it instead of mixing English names with "Ayer" and "Hoy".
      {"", {"Jue", "Vie", "Sáb", "Dom", "Lun", "Ayer", "Hoy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // locale_ is changed before provider() so each case's provider uses that case's locale.
    locale_ = c.locale;
    EXPECT_EQ(labels(provider().generateEmptyMoodDays()), c.labels);
  }
}

// Replacing strings_ before provider() is enough to change both labels, because the lookup reads
// strings_ when a label is made.
TEST_F(BinnacleProviderTest, TodayAndYesterdayComeFromTheStringTable) {
  strings_ = {{"TODAY_LABEL", "Auj."}, {"YESTERDAY_LABEL", "Hier"}};
  const BinnacleProvider p = provider();
  const foundation::Calendar calendar(*foundation::TimeZone::named(zone_), clock_);
  // Today covers the whole local day, up to 23:59:59, and yesterday starts at its own 00:00.
  // Anything older gets its es_ES weekday.
  EXPECT_EQ(p.makeDayLabel(clock_.now(), calendar), "Auj.");
  EXPECT_EQ(p.makeDayLabel(at("2025-03-05T23:59:59+01:00"), calendar), "Auj.");
  EXPECT_EQ(p.makeDayLabel(at("2025-03-04T00:00:00+01:00"), calendar), "Hier");
  EXPECT_EQ(p.makeDayLabel(at("2025-03-03T23:59:59+01:00"), calendar), "Lun");
  // The day after today is neither: its weekday.
  EXPECT_EQ(p.makeDayLabel(at("2025-03-06T00:00:00+01:00"), calendar), "Jue");
}

// ---------------------------------------------------------------------------------------------
// Placeholder, snapshot, timeline.

TEST_F(BinnacleProviderTest, PlaceholderAndSnapshotShowTheSampleWeek) {
  // A stored mood and a user id are present, but the placeholder ignores both.
  put(PropertyListValue::data(R"({"2025-03-05":"veryBad"})"));
  putUid("user-1");
  const std::vector<std::string> sample = {"veryWell", "well",     "neutral", "bad",
                                           "veryBad",  "emptyDay", "well"};

  const BinnacleEntry placeholder = provider().placeholder();
  EXPECT_EQ(moods(placeholder.moodDays), sample);
  EXPECT_FALSE(placeholder.hasUid);
  EXPECT_EQ(placeholder.date, clock_.now());
  // No open calls: the placeholder never touches the store.
  EXPECT_EQ(store_.openCalls, 0);

  int calls = 0;
  // The snapshot shows the sample moods with real labels, and hasUid reflects the stored id.
  provider().getSnapshot({}, [&](BinnacleEntry snapshot) {
    ++calls;
    EXPECT_EQ(moods(snapshot.moodDays), sample);
    EXPECT_EQ(labels(snapshot.moodDays),
              (std::vector<std::string>{"Jue", "Vie", "Sáb", "Dom", "Lun", "Ayer", "Hoy"}));
    EXPECT_TRUE(snapshot.hasUid);
  });
  EXPECT_EQ(calls, 1);
  // Neither the placeholder nor the snapshot writes any log line.
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(BinnacleProviderTest, TimelineCarriesTheUserIdAndTheStoredWeek) {
  put(PropertyListValue::data(R"({"2025-03-04":"veryWell"})"));
  // Only the empty string counts as no user id; a single space still sets hasUid.
  for (const char* uid : {"", " ", "user-1"}) {
    SCOPED_TRACE(std::string("uid '") + uid + "'");
    putUid(uid);
    const ProviderTimeline<BinnacleEntry> t = timeline();
    const BinnacleEntry& entry = t.entries[0];
    EXPECT_EQ(entry.hasUid, std::string(uid) != "");
    EXPECT_EQ(entry.date, clock_.now());
    // Index 5 is yesterday, 4 March, which holds the stored "veryWell".
    EXPECT_EQ(moods(entry.moodDays)[5], "veryWell");
    EXPECT_EQ(log_.lines().front(), "[BinnacleProvider] getTimeline called.");
    EXPECT_EQ(log_.lines()[1], kCalled);
  }
}

}  // namespace
}  // namespace widgets
