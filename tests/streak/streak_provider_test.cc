/*
 * Tests the streak widget provider against a fake shared store, a frozen clock and an in-memory
 * log, checking each entry field, each log line and each stored value. A fixture builds a new
 * provider for every request from the contract's key names, a calendar over the chosen zone and
 * clock, and whichever store opener the test passes. timelineAt drives getTimeline and returns its
 * single entry, while small helpers read and write raw values in the contract suite. The cases
 * cover time-of-day slots and refresh moments, calendar-day streak states across midnight and
 * daylight-saving changes, the once-per-day success and fail picture rotations, persistence in the
 * SQLite-backed store, malformed records, store failures, and the placeholder, snapshot and JSON
 * output.
 */
#include "widgets/streak/streak_provider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/clock.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/sqlite_user_defaults.h"
#include "shared/widget_store_contract.h"
#include "support/dates.h"
#include "support/fake_user_defaults.h"
#include "support/temp_dir.h"

namespace widgets {
namespace {

using foundation::Date;
using foundation::PropertyListValue;
using shared::WidgetStoreContract;

using testsupport::at;
using testsupport::utc;

// Formats a Date as ISO 8601 text; tests compare it with utc() of the expected local time, so both
// sides are the same instant written as UTC text.
std::string iso(Date date) { return foundation::iso8601(date); }

// The names the host app writes under, taken from the store contract so that a typo on either
// side shows up here.
StreakStoreKeys contractKeys() {
  return StreakStoreKeys{
      .userDefaultsSuiteName = std::string(WidgetStoreContract::kSuiteName),
      .streakDataKey = std::string(WidgetStoreContract::kStreakDataKey),
      .successImageIndexKey = std::string(WidgetStoreContract::kStreakImageIndexKey),
      .failImageIndexKey = std::string(WidgetStoreContract::kStreakFailImageIndexKey),
      .successIndexLastUpdateDateKey =
          std::string(WidgetStoreContract::kSuccessIndexLastUpdateDateKey),
      .failIndexLastUpdateDateKey = std::string(WidgetStoreContract::kFailIndexLastUpdateDateKey),
  };
}

// Every timeline ends with a log line starting with this prefix, followed by the entry summary and
// the next update time in UTC.
constexpr const char* kTimelinePrefix = "[StreakProvider] Timeline generated. Entry: ";
// The provider logs this line only when it picks flameEnd; tests look for it to prove which branch
// chose the flame.
constexpr const char* kFlameEndLine =
    "[StreakProvider] Setting flame to flameEnd (Optimized Check: !isActiveToday && "
    "isWithinTimeWindow && !isStreakBrokenBeforeYesterday)";
// Logged both when the data key is absent and when it holds a non-bytes value, such as a string.
constexpr const char* kNoRecordLine =
    "[StreakProvider] No serialized streak data found for key streakData";

// A device: a frozen clock, a zone, the shared store and the log, with the provider built on
// them afresh for every request as the extension does.
class StreakProviderTest : public ::testing::Test {
 protected:
  // Dereferences the lookup result, so only zone names the foundation library knows can be passed
  // here.
  void useZone(const char* zone) { zone_ = *foundation::TimeZone::named(zone); }

  // The calendar couples zone_ with clock_, so a later clock_.set or useZone call affects the next
  // provider built here.
  StreakProvider provider(foundation::SuiteOpener& store) {
    return StreakProvider(contractKeys(), foundation::Calendar(zone_, clock_), store, log_);
  }
  // Most tests use the fake opener; the failure tests pass their own opener to the overload above.
  StreakProvider provider() { return provider(store_); }

  // Accepts local ISO text with an offset, such as "2025-06-10T20:00:00+02:00", and parses it with
  // at().
  StreakTimeline timelineAt(const char* now) { return timelineAt(at(now)); }
  // Sets the clock and clears the log first, so lines() afterwards holds only this request's
  // output.
  StreakTimeline timelineAt(Date now) {
    clock_.set(now);
    log_.clear();
    int calls = 0;
    StreakTimeline result;
    provider().getTimeline([&](StreakTimeline timeline) {
      ++calls;
      result = std::move(timeline);
    });
    // The callback must run once and before getTimeline returns; a deferred call would leave calls
    // at zero.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.entries.size(), 1u);
    // Adds a blank entry after a failed size check so callers that read entries[0] fail on their
    // own expectations instead of reading past the end.
    if (result.entries.empty()) result.entries.emplace_back();
    return result;
  }

  // Returns a pointer into the fake suite's value map, or nullptr when the key was never written.
  foundation::PropertyListValue* stored(const char* key) {
    auto& values = store_.suite(WidgetStoreContract::kSuiteName).values;
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
  }
  // Replaces any earlier value under the key, so a test can overwrite an index between two
  // requests.
  void put(const char* key, PropertyListValue value) {
    store_.suite(WidgetStoreContract::kSuiteName).values.insert_or_assign(key, std::move(value));
  }
  // Stores the JSON text as bytes, the form the provider parses; the string form is handled
  // differently, as a later test shows.
  void putRecord(const std::string& json) { put("streakData", PropertyListValue::data(json)); }
  // Builds {"count":N,"timestamp":S} with S the whole seconds since 1970 of the last streak
  // moment.
  void putRecord(int64_t count, Date lastStreak) {
    putRecord("{\"count\":" + std::to_string(count) +
              ",\"timestamp\":" + std::to_string(lastStreak.secondsSince1970) + "}");
  }
  // Gives nullopt both for an absent key and for a value of another type, so a stored string does
  // not read as an integer.
  std::optional<int64_t> storedInteger(const char* key) {
    auto* value = stored(key);
    if (!value || !value->asInteger()) return std::nullopt;
    return *value->asInteger();
  }
  std::optional<Date> storedDate(const char* key) {
    auto* value = stored(key);
    if (!value || !value->asDate()) return std::nullopt;
    return *value->asDate();
  }

  std::vector<std::string> lines() const { return log_.lines(); }

  // Starts at Date{}; every test sets the clock before it builds a provider.
  foundation::FixedClock clock_{Date{}};
  // Madrid is the default zone; tests that need another zone switch it per case with useZone.
  foundation::TimeZone zone_ = *foundation::TimeZone::named("Europe/Madrid");
  // Counts opens in openCalls and can be made to fail every open through failOpen.
  testsupport::FakeSuiteOpener store_;
  foundation::MemoryLogSink log_;
};

// ---------------------------------------------------------------------------------------------
// Time of day: slots, flame window and refresh times at every boundary.

TEST_F(StreakProviderTest, EmptyStoreFollowsTheTimeOfDayAtEverySlotBoundary) {
  // Each slot spans two hours from 08:00, except dawn, which covers 00:00 to 08:00; the flame
  // turns to flameEnd from 20:00 onward, even with no record.
  static const struct {
    const char* now;
    const char* background;
    const char* textKey;
    const char* flame;
    const char* next;
  } cases[] = {
      {"2025-06-10T00:00:00+02:00", "streakBg_dawn", "STREAK_TEXT_00_08", "flame",
       "2025-06-10T08:00:00+02:00"},
      {"2025-06-10T07:59:59+02:00", "streakBg_dawn", "STREAK_TEXT_00_08", "flame",
       "2025-06-10T08:00:00+02:00"},
      {"2025-06-10T08:00:00+02:00", "streakBg_morning", "STREAK_TEXT_08_10", "flame",
       "2025-06-10T10:00:00+02:00"},
      {"2025-06-10T09:59:00+02:00", "streakBg_morning", "STREAK_TEXT_08_10", "flame",
       "2025-06-10T10:00:00+02:00"},
      {"2025-06-10T10:00:00+02:00", "streakBg_midday", "STREAK_TEXT_10_12", "flame",
       "2025-06-10T12:00:00+02:00"},
      {"2025-06-10T12:30:00+02:00", "streakBg_afternoon", "STREAK_TEXT_12_14", "flame",
       "2025-06-10T14:00:00+02:00"},
      {"2025-06-10T14:00:00+02:00", "streakBg_lateAfternoon", "STREAK_TEXT_14_16", "flame",
       "2025-06-10T16:00:00+02:00"},
      {"2025-06-10T17:59:00+02:00", "streakBg_evening", "STREAK_TEXT_16_18", "flame",
       "2025-06-10T18:00:00+02:00"},
      {"2025-06-10T19:59:00+02:00", "streakBg_dusk", "STREAK_TEXT_18_20", "flame",
       "2025-06-10T20:00:00+02:00"},
      {"2025-06-10T20:00:00+02:00", "streakBg_night", "STREAK_TEXT_20_22", "flameEnd",
       "2025-06-10T22:00:00+02:00"},
      {"2025-06-10T21:59:00+02:00", "streakBg_night", "STREAK_TEXT_20_22", "flameEnd",
       "2025-06-10T22:00:00+02:00"},
      {"2025-06-10T22:00:00+02:00", "streakBg_lateNight", "STREAK_TEXT_22_24", "flameEnd",
       "2025-06-11T00:00:00+02:00"},
      {"2025-06-10T23:59:59+02:00", "streakBg_lateNight", "STREAK_TEXT_22_24", "flameEnd",
       "2025-06-11T00:00:00+02:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    StreakTimeline timeline = timelineAt(c.now);
    const StreakEntry& entry = timeline.entries[0];
    // With no record the entry is the initial state: count 0, failMessage type with no fail key,
    // and the time-of-day text shown.
    EXPECT_EQ(entry, (StreakEntry{.date = at(c.now),
                                  .displayStreakCount = 0,
                                  .backgroundImageName = c.background,
                                  .displayType = StreakDisplayType::failMessage,
                                  .failMessageKey = std::nullopt,
                                  .timeBasedMessageKey = c.textKey,
                                  .showTimeBasedText = true,
                                  .flameImageName = c.flame}));
    // The reload moment is the start of the next slot; for the last slot that is midnight of the
    // next day, for example 22:00 on 10 June reloads at 00:00 on 11 June.
    EXPECT_EQ(iso(timeline.reloadAfter), utc(c.next));

    // The expected log order is the missing-record line, the state line, the flame line only for
    // flameEnd, and then the timeline summary.
    std::vector<std::string> expected = {kNoRecordLine, "[StreakProvider] Initial State."};
    if (std::string(c.flame) == "flameEnd") expected.push_back(kFlameEndLine);
    expected.push_back(std::string(kTimelinePrefix) + "Count=0, Bg=" + c.background +
                       ", Type=failMessage, ShowTimeText=true, Flame=" + c.flame +
                       ". Next update: " + foundation::logDescription(at(c.next)));
    EXPECT_EQ(lines(), expected);
  }
}

// The flame only warns of a streak that can still be kept today.
TEST_F(StreakProviderTest, FlameEndsOnlyForAStreakThatCanStillBeKeptTonight) {
  // Each case stores count 7 at lastStreak and reads the entry at now in Madrid; flameEnd appears
  // only when the last streak was yesterday and it is 20:00 or later.
  static const struct {
    const char* lastStreak;
    const char* now;
    const char* background;
    const char* flame;
  } cases[] = {
      // Active yesterday: the time of day decides.
      {"2025-06-09T18:00:00+02:00", "2025-06-10T19:59:00+02:00", "streakBg_dusk", "flame"},
      {"2025-06-09T18:00:00+02:00", "2025-06-10T20:00:00+02:00", "streakBg_night", "flameEnd"},
      {"2025-06-09T18:00:00+02:00", "2025-06-10T23:59:00+02:00", "streakBg_lateNight", "flameEnd"},
      // Kept today, or already lost: never.
      {"2025-06-10T07:00:00+02:00", "2025-06-10T21:00:00+02:00", "streakBg_success2", "flame"},
      {"2025-06-08T07:00:00+02:00", "2025-06-10T21:00:00+02:00", "streakBg_fail2", "flame"},
      // A record dated after today is lost too, not one that can still be kept tonight.
      {"2025-06-11T09:00:00+02:00", "2025-06-10T20:00:00+02:00", "streakBg_fail2", "flame"},
      {"2026-01-01T00:00:00+01:00", "2025-06-10T23:59:00+02:00", "streakBg_fail2", "flame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lastStreak) + " at " + c.now);
    // Clearing the suite removes any indices left by the previous case, so a kept or lost streak
    // always shows the first advanced picture, success2 or fail2.
    store_.suite(WidgetStoreContract::kSuiteName).values.clear();
    putRecord(7, at(c.lastStreak));
    const StreakEntry entry = timelineAt(c.now).entries[0];
    EXPECT_EQ(entry.backgroundImageName, c.background);
    EXPECT_EQ(entry.flameImageName, c.flame);
    bool logged = false;
    // Scans every log line, because the flame line's position depends on which state lines come
    // before it.
    for (const auto& line : lines()) logged |= line == kFlameEndLine;
    EXPECT_EQ(logged, std::string(c.flame) == "flameEnd");
  }
}

// A record from 18:00 yesterday read at 20:00 today yields the counter together with the night
// text and flameEnd.
TEST_F(StreakProviderTest, ActiveYesterdayShowsTheCountWithTheTimeOfDayText) {
  putRecord(7, at("2025-06-09T18:00:00+02:00"));
  StreakTimeline timeline = timelineAt("2025-06-10T20:00:00+02:00");
  EXPECT_EQ(timeline.entries[0], (StreakEntry{.date = at("2025-06-10T20:00:00+02:00"),
                                              .displayStreakCount = 7,
                                              .backgroundImageName = "streakBg_night",
                                              .displayType = StreakDisplayType::successCounter,
                                              .failMessageKey = std::nullopt,
                                              .timeBasedMessageKey = "STREAK_TEXT_20_22",
                                              .showTimeBasedText = true,
                                              .flameImageName = "flameEnd"}));
  // The deserialized date is logged in UTC: 18:00 at +02:00 appears as 16:00 +0000, and the next
  // update 22:00 local appears as 20:00 +0000.
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[StreakProvider] Deserialized streakCount: 7, lastStreakDate: "
                         "2025-06-09 16:00:00 +0000",
                         "[StreakProvider] Active Yesterday, Not Today.",
                         kFlameEndLine,
                         "[StreakProvider] Timeline generated. Entry: Count=7, "
                         "Bg=streakBg_night, Type=successCounter, ShowTimeText=true, "
                         "Flame=flameEnd. Next update: 2025-06-10 20:00:00 +0000",
                     }));
  // Nothing of the rotation is touched in this state.
  EXPECT_EQ(stored("streakImageIndex"), nullptr);
  EXPECT_EQ(stored("streakFailImageIndex"), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Day membership: calendar days of the device's zone, never 24-hour differences.

TEST_F(StreakProviderTest, StateMovesWithTheLocalCalendarAcrossMidnightAndDaylightSaving) {
  // Maintained means the last streak falls on today's local date, Yesterday means it falls on the
  // local date before today, and any other date, later ones included, counts as Broken.
  enum State { kMaintained, kYesterday, kBroken };
  static const struct {
    const char* zone;
    const char* lastStreak;
    const char* now;
    State state;
  } cases[] = {
      {"Europe/Madrid", "2025-06-10T23:30:00+02:00", "2025-06-10T23:59:59+02:00", kMaintained},
      {"Europe/Madrid", "2025-06-10T23:30:00+02:00", "2025-06-11T00:00:00+02:00", kYesterday},
      {"Europe/Madrid", "2025-06-10T23:30:00+02:00", "2025-06-11T23:59:59+02:00", kYesterday},
      {"Europe/Madrid", "2025-06-10T23:30:00+02:00", "2025-06-12T00:00:00+02:00", kBroken},
      // Less than a day has passed, but two midnights: lost (spring-forward night in between).
      {"Europe/Madrid", "2025-03-29T23:30:00+01:00", "2025-03-31T00:10:00+02:00", kBroken},
      // Nearly 49 hours, yet the day before today: still alive (the 25-hour fall-back day).
      {"Europe/Madrid", "2025-10-25T00:00:30+02:00", "2025-10-26T23:59:00+01:00", kYesterday},
      // The same UTC moments fall on other local days in another zone.
      {"America/New_York", "2025-06-11T02:00:00Z", "2025-06-11T12:00:00-04:00", kYesterday},
      {"Europe/Madrid", "2025-06-11T02:00:00Z", "2025-06-11T12:00:00-04:00", kMaintained},
      {"America/New_York", "2025-03-08T23:30:00-05:00", "2025-03-09T23:59:00-04:00", kYesterday},
      {"America/New_York", "2025-11-02T01:30:00-04:00", "2025-11-02T01:10:00-05:00", kMaintained},
      // A record from a later day is not a kept streak.
      {"Europe/Madrid", "2025-06-11T09:00:00+02:00", "2025-06-10T12:00:00+02:00", kBroken},
      // New Year's Eve is the day before New Year's Day, here and where the year comes first;
      // a leap day is the day before 1 March.
      {"Europe/Madrid", "2024-12-31T21:30:00+01:00", "2025-01-01T08:00:00+01:00", kYesterday},
      {"Europe/Madrid", "2024-12-31T23:59:59+01:00", "2025-01-01T00:00:00+01:00", kYesterday},
      {"Europe/Madrid", "2024-12-30T23:59:59+01:00", "2025-01-01T00:00:00+01:00", kBroken},
      {"Pacific/Auckland", "2024-12-31T10:30:00Z", "2024-12-31T11:30:00Z", kYesterday},
      {"Europe/Madrid", "2024-02-29T20:00:00+01:00", "2024-03-01T09:00:00+01:00", kYesterday},
      {"Europe/Madrid", "2024-02-28T20:00:00+01:00", "2024-03-01T09:00:00+01:00", kBroken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.lastStreak + " at " + c.now);
    // The zone changes per case, and the provider is rebuilt inside timelineAt, so the calendar
    // picks up the new zone.
    useZone(c.zone);
    // Each case starts from an empty suite, so the index from one case does not carry into the
    // next.
    store_.suite(WidgetStoreContract::kSuiteName).values.clear();
    putRecord(7, at(c.lastStreak));
    const StreakEntry entry = timelineAt(c.now).entries[0];
    switch (c.state) {
      case kMaintained:
        EXPECT_EQ(entry.displayType, StreakDisplayType::successCounter);
        // rfind with position 0 equal to 0 is a prefix test: any success picture is accepted,
        // whatever the rotation index.
        EXPECT_EQ(entry.backgroundImageName.rfind("streakBg_success", 0), 0u);
        EXPECT_EQ(entry.displayStreakCount, 7);
        break;
      case kYesterday:
        EXPECT_EQ(entry.displayType, StreakDisplayType::successCounter);
        EXPECT_TRUE(entry.showTimeBasedText);
        EXPECT_EQ(entry.displayStreakCount, 7);
        EXPECT_EQ(lines()[1], "[StreakProvider] Active Yesterday, Not Today.");
        break;
      case kBroken:
        EXPECT_EQ(entry.displayType, StreakDisplayType::failMessage);
        EXPECT_TRUE(entry.failMessageKey.has_value());
        EXPECT_EQ(entry.displayStreakCount, 0);
        break;
    }
  }
}

// The next update is the next slot start in local time, worked out on the calendar rather than by
// adding hours, so a skipped or repeated hour does not move it.
TEST_F(StreakProviderTest, NextUpdateOnDaylightSavingDays) {
  static const struct {
    const char* zone;
    const char* now;
    const char* next;
  } cases[] = {
      // Madrid springs forward at 02:00 on 30 March and falls back at 03:00 on 26 October.
      {"Europe/Madrid", "2025-03-29T22:30:00+01:00", "2025-03-30T00:00:00+01:00"},
      {"Europe/Madrid", "2025-03-30T01:59:00+01:00", "2025-03-30T08:00:00+02:00"},
      {"Europe/Madrid", "2025-03-30T03:00:00+02:00", "2025-03-30T08:00:00+02:00"},
      {"Europe/Madrid", "2025-03-30T22:00:00+02:00", "2025-03-31T00:00:00+02:00"},
      {"Europe/Madrid", "2025-10-26T02:30:00+02:00", "2025-10-26T08:00:00+01:00"},
      {"Europe/Madrid", "2025-10-26T02:30:00+01:00", "2025-10-26T08:00:00+01:00"},
      {"Europe/Madrid", "2025-10-25T23:00:00+02:00", "2025-10-26T00:00:00+02:00"},
      {"Europe/Madrid", "2025-10-26T23:59:00+01:00", "2025-10-27T00:00:00+01:00"},
      // New York: 9 March (02:00 -> 03:00) and 2 November (02:00 -> 01:00).
      {"America/New_York", "2025-03-09T01:30:00-05:00", "2025-03-09T08:00:00-04:00"},
      {"America/New_York", "2025-03-08T23:00:00-05:00", "2025-03-09T00:00:00-05:00"},
      {"America/New_York", "2025-11-02T01:30:00-04:00", "2025-11-02T08:00:00-05:00"},
      {"America/New_York", "2025-11-02T01:30:00-05:00", "2025-11-02T08:00:00-05:00"},
      {"America/New_York", "2025-11-01T22:00:00-04:00", "2025-11-02T00:00:00-04:00"},
      {"America/New_York", "2025-11-02T21:59:00-05:00", "2025-11-02T22:00:00-05:00"},
      // Zones that change at midnight: the next midnight is the first moment of the day.
      // Santiago skips 00:00-00:59 on 7 September; Havana repeats 00:00-00:59 on 2 November.
      {"America/Santiago", "2025-09-06T22:30:00-04:00", "2025-09-07T01:00:00-03:00"},
      {"America/Havana", "2025-11-01T22:30:00-04:00", "2025-11-02T00:00:00-04:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.now);
    useZone(c.zone);
    // The refresh moment is checked twice, once through nextUpdateDate directly and once through
    // the timeline's reloadAfter, so the two stay equal.
    EXPECT_EQ(iso(provider().nextUpdateDate(at(c.now))), utc(c.next));
    // The timeline asks for exactly that moment.
    EXPECT_EQ(iso(timelineAt(c.now).reloadAfter), utc(c.next));
  }
}

// ---------------------------------------------------------------------------------------------
// Picture rotation.

TEST_F(StreakProviderTest, SuccessIndexAdvancesOncePerDayAndTheDayKeepsOnePicture) {
  // The record is stamped 08:00 today, so every case is Maintained, and only the stored index and
  // its date vary.
  const Date today = at("2025-06-10T09:00:00+02:00");
  const Date earlierToday = at("2025-06-10T00:00:10+02:00");
  const Date yesterday = at("2025-06-09T23:59:00+02:00");
  // kMax checks the wrap on a value far above the five pictures: kMax leaves 2 when divided by 5,
  // and advancing gives 3, which is also what the log shows.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  enum Advanced { kAbsent, kToday, kYesterday, kNotADate };
  static const struct {
    // std::nullopt leaves the index key absent, and the provider then starts from 0.
    std::optional<int64_t> index;  // nothing: key absent
    Advanced advanced;
    int64_t expectedIndex;
    const char* background;
    const char* line;
  } cases[] = {
      {std::nullopt, kAbsent, 1, "streakBg_success2", "Index updated: 0 -> 1."},
      {0, kYesterday, 1, "streakBg_success2", "Index updated: 0 -> 1."},
      {3, kYesterday, 4, "streakBg_success5", "Index updated: 3 -> 4."},
      {4, kYesterday, 0, "streakBg_success1", "Index updated: 4 -> 0."},
      {2, kNotADate, 3, "streakBg_success4", "Index updated: 2 -> 3."},
      {2, kToday, 2, "streakBg_success3", "Index already updated today."},
      {4, kToday, 4, "streakBg_success5", "Index already updated today."},
      // Out of range values written by someone else go through the same formula.
      {kMax, kYesterday, 3, "streakBg_success4", "Index updated: 9223372036854775807 -> 3."},
  };
  for (const auto& c : cases) {
    // A missing index appears as -1 in the trace; advanced prints as its enum number.
    SCOPED_TRACE(testing::Message() << c.index.value_or(-1) << " / " << c.advanced);
    store_.suite(WidgetStoreContract::kSuiteName).values.clear();
    putRecord(12, at("2025-06-10T08:00:00+02:00"));
    if (c.index) put("streakImageIndex", PropertyListValue::integer(*c.index));
    if (c.advanced == kToday)
      put("successIndexLastUpdateDate", PropertyListValue::date(earlierToday));
    if (c.advanced == kYesterday)
      put("successIndexLastUpdateDate", PropertyListValue::date(yesterday));
    // A stored value that is not a date is treated like an absent one, so the index advances.
    if (c.advanced == kNotADate) put("successIndexLastUpdateDate", PropertyListValue::string("x"));

    const StreakEntry entry = timelineAt(today).entries[0];
    EXPECT_EQ(entry, (StreakEntry{.date = today,
                                  .displayStreakCount = 12,
                                  .backgroundImageName = c.background,
                                  .displayType = StreakDisplayType::successCounter,
                                  .failMessageKey = std::nullopt,
                                  .timeBasedMessageKey = std::nullopt,
                                  .showTimeBasedText = false,
                                  .flameImageName = "flame"}));
    // Exactly three lines are expected: the deserialized record, the state line with its rotation
    // detail, and the timeline summary.
    ASSERT_EQ(lines().size(), 3u);
    EXPECT_EQ(lines()[1], std::string("[StreakProvider] Maintained Today. ") + c.line);
    EXPECT_EQ(lines()[2], std::string(kTimelinePrefix) + "Count=12, Bg=" + c.background +
                              ", Type=successCounter, ShowTimeText=false, Flame=flame. Next "
                              "update: 2025-06-10 08:00:00 +0000");
    // Unless the index was already advanced earlier today, the new index and today's date are both
    // written back; otherwise both stored values remain untouched.
    const bool advances = c.advanced != kToday;
    if (advances) {
      EXPECT_EQ(storedInteger("streakImageIndex"), c.expectedIndex);
      EXPECT_EQ(storedDate("successIndexLastUpdateDate"), today);
    } else {
      EXPECT_EQ(storedInteger("streakImageIndex"), c.index);
      EXPECT_EQ(storedDate("successIndexLastUpdateDate"), earlierToday);
    }
    // The fail side is left alone.
    EXPECT_EQ(stored("streakFailImageIndex"), nullptr);
    EXPECT_EQ(stored("failIndexLastUpdateDate"), nullptr);
  }
}

// The fail pictures wrap after four (3 -> 0), while the success rotation wraps after five; the
// picture number and the fail message number are always the index plus one.
TEST_F(StreakProviderTest, BrokenAdvancesTheFailIndexOncePerDayAndAlwaysResetsSuccess) {
  const Date now = at("2025-06-10T21:00:00+02:00");
  const Date earlierToday = at("2025-06-10T07:00:00+02:00");
  const Date yesterday = at("2025-06-09T12:00:00+02:00");
  static const struct {
    std::optional<int64_t> failIndex;
    bool advancedToday;
    int64_t expectedIndex;
    const char* number;
    const char* line;
  } cases[] = {
      {std::nullopt, false, 1, "2", "Fail Index updated: 0 -> 1."},
      {2, false, 3, "4", "Fail Index updated: 2 -> 3."},
      {3, false, 0, "1", "Fail Index updated: 3 -> 0."},
      {1, true, 1, "2", "Fail Index already updated today."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.failIndex.value_or(-1) << " " << c.advancedToday);
    store_.suite(WidgetStoreContract::kSuiteName).values.clear();
    // Two days ago at 21:00, as the user would see it on the evening the streak is lost.
    putRecord(30, at("2025-06-08T21:00:00+02:00"));
    // A success index of 3 with yesterday's date is stored first, to show that a break resets the
    // index but leaves its date alone.
    put("streakImageIndex", PropertyListValue::integer(3));
    put("successIndexLastUpdateDate", PropertyListValue::date(yesterday));
    if (c.failIndex) put("streakFailImageIndex", PropertyListValue::integer(*c.failIndex));
    // With yesterday's date the fail index advances; with a date earlier today it stays as stored.
    put("failIndexLastUpdateDate",
        PropertyListValue::date(c.advancedToday ? earlierToday : yesterday));

    const StreakEntry entry = timelineAt(now).entries[0];
    // For example, failIndex 2 advances to 3, giving streakBg_fail4 and STREAK_FAIL_MESSAGE_4.
    const std::string background = std::string("streakBg_fail") + c.number;
    EXPECT_EQ(entry, (StreakEntry{.date = now,
                                  .displayStreakCount = 0,
                                  .backgroundImageName = background,
                                  .displayType = StreakDisplayType::failMessage,
                                  .failMessageKey = std::string("STREAK_FAIL_MESSAGE_") + c.number,
                                  .timeBasedMessageKey = std::nullopt,
                                  .showTimeBasedText = false,
                                  .flameImageName = "flame"}));
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "[StreakProvider] Deserialized streakCount: 30, lastStreakDate: 2025-06-08 "
                  "19:00:00 +0000",
                  std::string("[StreakProvider] Streak Broken. ") + c.line,
                  "[StreakProvider] Resetting success image index to 0 due to broken streak.",
                  std::string(kTimelinePrefix) + "Count=0, Bg=" + background +
                      ", Type=failMessage, ShowTimeText=false, Flame=flame. Next update: "
                      "2025-06-10 20:00:00 +0000",
              }));
    // The fail index changes only when it advances; an index already moved today keeps its stored
    // value, 1.
    EXPECT_EQ(storedInteger("streakFailImageIndex"),
              c.advancedToday ? c.failIndex : c.expectedIndex);
    EXPECT_EQ(storedDate("failIndexLastUpdateDate"), c.advancedToday ? earlierToday : now);
    EXPECT_EQ(storedInteger("streakImageIndex"), 0);
    // The reset writes only the success index; successIndexLastUpdateDate remains yesterday's.
    EXPECT_EQ(storedDate("successIndexLastUpdateDate"), yesterday);
  }
}

// After a break the success pictures start again from the first one, even when the success
// index was already advanced today before the record went stale.
TEST_F(StreakProviderTest, BrokenResetRestartsTheSuccessRotation) {
  // No success date is stored, so when the streak is kept again the success index advances from 0
  // on that day.
  put("streakImageIndex", PropertyListValue::integer(2));
  putRecord(5, at("2025-06-07T10:00:00+02:00"));
  // The last streak was three days before, so this request is Broken: fail index 0 -> 1 and
  // success index 2 -> 0.
  timelineAt("2025-06-10T09:00:00+02:00");
  EXPECT_EQ(storedInteger("streakImageIndex"), 0);

  // A second Broken computation the same day resets again without advancing the fail index.
  put("streakImageIndex", PropertyListValue::integer(4));
  // The fail date was already written at 09:00 today, so at 11:00 only the success reset runs
  // again.
  timelineAt("2025-06-10T11:00:00+02:00");
  EXPECT_EQ(storedInteger("streakImageIndex"), 0);
  EXPECT_EQ(storedInteger("streakFailImageIndex"), 1);

  // The streak is kept again the next day: the first success picture after the advance.
  putRecord(1, at("2025-06-11T08:00:00+02:00"));
  // At 08:00:01 the record is from today; the success index advances from 0 to 1, giving the
  // second success picture.
  EXPECT_EQ(timelineAt("2025-06-11T08:00:01+02:00").entries[0].backgroundImageName,
            "streakBg_success2");
}

// The extension is a new process for many requests: everything lives in the store.
TEST_F(StreakProviderTest, RotationPersistsAcrossProcessesInTheRealStore) {
  // The temporary directory backs the SQLite store shared by every opener in this test.
  testsupport::TempDir container;
  foundation::MemoryLogSink log;
  auto requestAt = [&](const char* now) {
    // Nothing is kept in memory between requests; every value the provider reads comes from the
    // database files.
    foundation::SqliteSuiteOpener opener(container.path());  // a fresh process each time
    clock_.set(at(now));
    StreakProvider streak(contractKeys(), foundation::Calendar(zone_, clock_), opener, log);
    StreakEntry entry;
    streak.getTimeline([&](StreakTimeline timeline) { entry = timeline.entries[0]; });
    return entry.backgroundImageName;
  };
  auto writeRecord = [&](int64_t count, const char* lastStreak) {
    foundation::SqliteSuiteOpener opener(container.path());
    auto defaults = opener.open(WidgetStoreContract::kSuiteName);
    ASSERT_TRUE(defaults);
    defaults->set("streakData", PropertyListValue::data(
                                    "{\"count\":" + std::to_string(count) + ",\"timestamp\":" +
                                    std::to_string(at(lastStreak).secondsSince1970) + "}"));
    // The write must be flushed before the opener goes out of scope, or the next opener would not
    // see the record.
    ASSERT_TRUE(defaults->synchronize());
  };
  auto storedIndex = [&](const char* key) {
    foundation::SqliteSuiteOpener opener(container.path());
    // Reads through a fresh opener, so the result is what a later process would find on disk.
    return opener.open(WidgetStoreContract::kSuiteName)->integer(key);
  };

  // Fall-back day in Madrid: 25 hours, still one advance.
  writeRecord(1, "2025-10-26T00:05:00+02:00");
  // Three requests on the same local day, the 25-hour fall-back day included, advance the success
  // index only once, from 0 to 1.
  EXPECT_EQ(requestAt("2025-10-26T00:10:00+02:00"), "streakBg_success2");
  EXPECT_EQ(requestAt("2025-10-26T02:30:00+01:00"), "streakBg_success2");
  EXPECT_EQ(requestAt("2025-10-26T23:59:00+01:00"), "streakBg_success2");
  EXPECT_EQ(storedIndex("streakImageIndex"), 1);

  // The next calendar day brings one more advance, to index 2, and the evening request reuses it.
  writeRecord(2, "2025-10-27T07:00:00+01:00");
  EXPECT_EQ(requestAt("2025-10-27T07:00:05+01:00"), "streakBg_success3");
  EXPECT_EQ(requestAt("2025-10-27T20:00:00+01:00"), "streakBg_success3");
  EXPECT_EQ(storedIndex("streakImageIndex"), 2);

  // Two days without a record: Broken, once per day for the fail side.
  EXPECT_EQ(requestAt("2025-10-29T00:00:00+01:00"), "streakBg_fail2");
  EXPECT_EQ(requestAt("2025-10-29T18:00:00+01:00"), "streakBg_fail2");
  // 30 October is a new calendar day, so the fail index moves to 2 (fail3); the 29 October
  // requests had moved it only once.
  EXPECT_EQ(requestAt("2025-10-30T08:00:00+01:00"), "streakBg_fail3");
  EXPECT_EQ(storedIndex("streakFailImageIndex"), 2);
  EXPECT_EQ(storedIndex("streakImageIndex"), 0);
}

// ---------------------------------------------------------------------------------------------
// Reading the record: what each kind of bad record gives, with its log lines.

TEST_F(StreakProviderTest, RecordsGiveExactlyTheirOutcomeAndLogLines) {
  // Today 12:00 in Madrid; a record stamped at 09:00 today is Maintained today.
  const char* now = "2025-03-05T12:00:00+01:00";
  // The cast drops the fraction, so the seconds are written as a whole JSON number.
  const std::string today =
      std::to_string(static_cast<int64_t>(at("2025-03-05T09:00:00+01:00").secondsSince1970));
  const std::string deserializedToday =
      ", lastStreakDate: " + foundation::logDescription(at("2025-03-05T09:00:00+01:00"));
  // Logged before the deserialized line whenever the timestamp is missing, not a number, or zero
  // or below; the date is then nil and the state becomes Initial.
  const char* kNoDate = "[StreakProvider] Timestamp missing or invalid in deserialized streak data";
  enum State { kInitial, kMaintained, kBroken };
  struct Case {
    std::string name;
    // std::nullopt means no value is stored under streakData at all.
    std::optional<PropertyListValue> record;
    State state;
    int64_t shownCount;
    std::vector<std::string> loadLines;
  };
  // Appending three zeros multiplies the seconds by 1000.
  const std::string milliseconds = today + "000";
  // A usable date decides the state, even when the count is missing or malformed: a count that is
  // not a whole number reads as 0 but still gives Maintained.
  const std::vector<Case> cases = {
      {"absent", std::nullopt, kInitial, 0, {kNoRecordLine}},
      {"stored as a string, not bytes",
       PropertyListValue::string("{\"count\":7,\"timestamp\":" + today + "}"),
       kInitial,
       0,
       {kNoRecordLine}},
      {"not JSON",
       PropertyListValue::data("streak=7"),
       kInitial,
       0,
       {"[StreakProvider] Error deserializing streak data: " +
        foundation::parseJson("streak=7").error().description()}},
      {"a bare JSON value",
       PropertyListValue::data("7"),
       kInitial,
       0,
       {"[StreakProvider] Error deserializing streak data: " +
        foundation::parseJson("7").error().description()}},
      {"an array",
       PropertyListValue::data("[7," + today + "]"),
       kInitial,
       0,
       {"[StreakProvider] Failed to cast deserialized object to [String: Any]"}},
      {"empty object",
       PropertyListValue::data("{}"),
       kInitial,
       0,
       {kNoDate, "[StreakProvider] Deserialized streakCount: 0, lastStreakDate: nil"}},
      {"valid",
       PropertyListValue::data("{\"count\":7,\"timestamp\":" + today + "}"),
       kMaintained,
       7,
       {"[StreakProvider] Deserialized streakCount: 7" + deserializedToday}},
      {"members in another order and extra members",
       PropertyListValue::data("{\"x\":[1],\"timestamp\":" + today + ",\"count\":7}"),
       kMaintained,
       7,
       {"[StreakProvider] Deserialized streakCount: 7" + deserializedToday}},
      {"integral count written with a fraction",
       PropertyListValue::data("{\"count\":7.0,\"timestamp\":" + today + "}"),
       kMaintained,
       7,
       {"[StreakProvider] Deserialized streakCount: 7" + deserializedToday}},
      {"fractional count",
       PropertyListValue::data("{\"count\":7.5,\"timestamp\":" + today + "}"),
       kMaintained,
       0,
       {"[StreakProvider] Deserialized streakCount: 0" + deserializedToday}},
      {"string count",
       PropertyListValue::data("{\"count\":\"7\",\"timestamp\":" + today + "}"),
       kMaintained,
       0,
       {"[StreakProvider] Deserialized streakCount: 0" + deserializedToday}},
      {"missing count",
       PropertyListValue::data("{\"timestamp\":" + today + "}"),
       kMaintained,
       0,
       {"[StreakProvider] Deserialized streakCount: 0" + deserializedToday}},
      {"fractional timestamp",
       PropertyListValue::data("{\"count\":7,\"timestamp\":" + today + ".75}"),
       kMaintained,
       7,
       {"[StreakProvider] Deserialized streakCount: 7" + deserializedToday}},
      {"zero timestamp",
       PropertyListValue::data("{\"count\":7,\"timestamp\":0}"),
       kInitial,
       0,
       {kNoDate, "[StreakProvider] Deserialized streakCount: 7, lastStreakDate: nil"}},
      {"negative timestamp",
       PropertyListValue::data("{\"count\":7,\"timestamp\":-86400}"),
       kInitial,
       0,
       {kNoDate, "[StreakProvider] Deserialized streakCount: 7, lastStreakDate: nil"}},
      {"string timestamp",
       PropertyListValue::data("{\"count\":7,\"timestamp\":\"" + today + "\"}"),
       kInitial,
       0,
       {kNoDate, "[StreakProvider] Deserialized streakCount: 7, lastStreakDate: nil"}},
      {"boolean timestamp",
       PropertyListValue::data("{\"count\":7,\"timestamp\":true}"),
       kInitial,
       0,
       {kNoDate, "[StreakProvider] Deserialized streakCount: 7, lastStreakDate: nil"}},
      {"missing timestamp",
       PropertyListValue::data("{\"count\":7}"),
       kInitial,
       0,
       {kNoDate, "[StreakProvider] Deserialized streakCount: 7, lastStreakDate: nil"}},
      // Milliseconds are read as seconds: a day tens of thousands of years ahead.
      {"timestamp in milliseconds",
       PropertyListValue::data("{\"count\":7,\"timestamp\":" + milliseconds + "}"),
       kBroken,
       0,
       {"[StreakProvider] Deserialized streakCount: 7, lastStreakDate: " +
        foundation::logDescription(Date{std::stod(milliseconds)})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_.suite(WidgetStoreContract::kSuiteName).values.clear();
    // The value is written as given, which lets a case store a string instead of bytes under the
    // data key.
    if (c.record) put("streakData", *c.record);
    const StreakEntry entry = timelineAt(now).entries[0];
    EXPECT_EQ(entry.displayStreakCount, c.shownCount);
    std::vector<std::string> actual = lines();
    // Guarantees the state line exists before it is indexed below, so a short log fails here
    // instead of reading out of range.
    ASSERT_GE(actual.size(), c.loadLines.size() + 1);
    EXPECT_EQ(std::vector<std::string>(actual.begin(), actual.begin() + c.loadLines.size()),
              c.loadLines);
    // The state line directly follows the record-loading lines, whatever their count for that
    // case.
    const std::string& stateLine = actual[c.loadLines.size()];
    switch (c.state) {
      case kInitial:
        EXPECT_EQ(stateLine, "[StreakProvider] Initial State.");
        // At 12:00 the afternoon slot applies, covering 12:00 to 14:00.
        EXPECT_EQ(entry.backgroundImageName, "streakBg_afternoon");
        EXPECT_EQ(entry.timeBasedMessageKey, "STREAK_TEXT_12_14");
        EXPECT_EQ(entry.displayType, StreakDisplayType::failMessage);
        EXPECT_TRUE(entry.showTimeBasedText);
        break;
      case kMaintained:
        EXPECT_EQ(stateLine, "[StreakProvider] Maintained Today. Index updated: 0 -> 1.");
        EXPECT_EQ(entry.displayType, StreakDisplayType::successCounter);
        break;
      case kBroken:
        EXPECT_EQ(stateLine, "[StreakProvider] Streak Broken. Fail Index updated: 0 -> 1.");
        EXPECT_EQ(entry.failMessageKey, "STREAK_FAIL_MESSAGE_2");
        break;
    }
    // Every outcome, including a record that could not be parsed, still ends with the timeline
    // summary.
    EXPECT_EQ(actual.back().rfind(kTimelinePrefix, 0), 0u);
  }
}

// The record is present, but no open succeeds, so the entry is the initial state at 20:30: night
// background, flameEnd and count 0.
TEST_F(StreakProviderTest, UnopenableStoreShowsTheInitialStateAndWritesNothing) {
  putRecord(7, at("2025-06-10T08:00:00+02:00"));
  // Every open fails from now on, for reads and writes alike.
  store_.failOpen = true;
  StreakTimeline timeline = timelineAt("2025-06-10T20:30:00+02:00");
  EXPECT_EQ(timeline.entries[0].displayStreakCount, 0);
  EXPECT_EQ(timeline.entries[0].backgroundImageName, "streakBg_night");
  EXPECT_EQ(timeline.entries[0].flameImageName, "flameEnd");
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[StreakProvider] Error: Could not access shared UserDefaults",
                         "[StreakProvider] Initial State.",
                         kFlameEndLine,
                         std::string(kTimelinePrefix) +
                             "Count=0, Bg=streakBg_night, Type=failMessage, ShowTimeText=true, "
                             "Flame=flameEnd. Next update: 2025-06-10 20:00:00 +0000",
                     }));
  // The record, both indices and both dates: each through a store opened afresh.
  EXPECT_EQ(store_.openCalls, 5);
}

// Writes that cannot reach the store are skipped; the log still says what was decided.
TEST_F(StreakProviderTest, StoreThatStopsOpeningAfterTheReadsSkipsTheWrites) {
  // Passes the first five opens through to the fixture's fake store and fails each open after
  // that.
  class FailingAfterReads final : public foundation::SuiteOpener {
   public:
    explicit FailingAfterReads(foundation::SuiteOpener& inner) : inner_(inner) {}
    foundation::Result<std::unique_ptr<foundation::UserDefaults>> openSuite(
        std::string_view name) override {
      // The count is raised before the check, so the sixth open and every later one fail.
      if (++opens_ > 5) return foundation::suiteError::unavailable("the disk went away");
      return inner_.openSuite(name);
    }

   private:
    foundation::SuiteOpener& inner_;
    int opens_ = 0;
  };
  // The record is three days old, so the provider decides Broken and would write both indices.
  putRecord(7, at("2025-06-07T08:00:00+02:00"));
  put("streakImageIndex", PropertyListValue::integer(3));
  // Wraps store_ so the stored() helpers still see the underlying fake suite.
  FailingAfterReads store(store_);
  clock_.set(at("2025-06-10T12:00:00+02:00"));
  StreakEntry entry;
  provider(store).getTimeline([&](StreakTimeline timeline) { entry = timeline.entries[0]; });
  EXPECT_EQ(entry.backgroundImageName, "streakBg_fail2");
  // The reset to 0 could not be written, so the stored success index is still 3.
  EXPECT_EQ(storedInteger("streakImageIndex"), 3);
  EXPECT_EQ(stored("streakFailImageIndex"), nullptr);
  // The log still reports the advance and the reset that the failed writes did not store.
  EXPECT_EQ(lines()[1], "[StreakProvider] Streak Broken. Fail Index updated: 0 -> 1.");
  EXPECT_EQ(lines()[2],
            "[StreakProvider] Resetting success image index to 0 due to broken streak.");
}

// ---------------------------------------------------------------------------------------------
// Placeholder and snapshot never look at the store.

TEST_F(StreakProviderTest, PlaceholderIsFixedAndSilent) {
  // A record of 99 and a 21:00 clock are both set, to show that neither changes the placeholder.
  putRecord(99, at("2025-06-10T08:00:00+02:00"));
  clock_.set(at("2025-06-10T21:00:00+02:00"));
  // Only the date follows the clock; count 5, the morning picture and the morning text are fixed.
  EXPECT_EQ(provider().placeholder(), (StreakEntry{.date = at("2025-06-10T21:00:00+02:00"),
                                                   .displayStreakCount = 5,
                                                   .backgroundImageName = "streakBg_morning",
                                                   .displayType = StreakDisplayType::successCounter,
                                                   .failMessageKey = std::nullopt,
                                                   .timeBasedMessageKey = "STREAK_TEXT_08_10",
                                                   .showTimeBasedText = true,
                                                   .flameImageName = "flame"}));
  EXPECT_TRUE(lines().empty());
  // Zero opens shows the placeholder never reads the store.
  EXPECT_EQ(store_.openCalls, 0);
}

// The snapshot is a fixed ten-day streak; only the background and the text key follow the time of
// day.
TEST_F(StreakProviderTest, SnapshotIsATenDayStreakAtTheTimeOfDay) {
  static const struct {
    const char* now;
    const char* background;
    const char* textKey;
  } cases[] = {
      {"2025-06-10T06:00:00+02:00", "streakBg_dawn", "STREAK_TEXT_00_08"},
      {"2025-06-10T21:00:00+02:00", "streakBg_night", "STREAK_TEXT_20_22"},
  };
  // The record is from days before and would be Broken for a timeline, but the snapshot ignores
  // it.
  putRecord(99, at("2025-06-01T08:00:00+02:00"));  // broken, but the snapshot ignores it
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    clock_.set(at(c.now));
    log_.clear();
    int calls = 0;
    provider().getSnapshot([&](StreakEntry entry) {
      ++calls;
      EXPECT_EQ(entry, (StreakEntry{.date = at(c.now),
                                    .displayStreakCount = 10,
                                    .backgroundImageName = c.background,
                                    .displayType = StreakDisplayType::successCounter,
                                    .failMessageKey = std::nullopt,
                                    .timeBasedMessageKey = c.textKey,
                                    .showTimeBasedText = true,
                                    .flameImageName = "flame"}));
    });
    EXPECT_EQ(calls, 1);
    // The snapshot writes exactly one log line per request.
    EXPECT_EQ(lines(), (std::vector<std::string>{"[StreakProvider] Providing specific snapshot: "
                                                 "10 day streak, pending today."}));
  }
  // Counted across both cases: no snapshot request opens the store.
  EXPECT_EQ(store_.openCalls, 0);
}

// Serializes an entry to JSON, with the date as UTC ISO text, the display type by its name and
// null for each absent optional key.
TEST(StreakEntryJson, FieldsUnderTheirNamesWithNullForAbsentKeys) {
  StreakEntry entry{.date = at("2025-03-05T20:00:00Z"),
                    .displayStreakCount = 0,
                    .backgroundImageName = "streakBg_fail2",
                    .displayType = StreakDisplayType::failMessage,
                    .failMessageKey = "STREAK_FAIL_MESSAGE_2",
                    .timeBasedMessageKey = std::nullopt,
                    .showTimeBasedText = false,
                    .flameImageName = "flame"};
  // The expected value is parsed, so the comparison ignores member order and spacing.
  EXPECT_EQ(toJson(entry), foundation::Json::parse(R"({
    "date": "2025-03-05T20:00:00Z", "displayStreakCount": 0,
    "backgroundImageName": "streakBg_fail2", "displayType": "failMessage",
    "failMessageKey": "STREAK_FAIL_MESSAGE_2", "timeBasedMessageKey": null,
    "showTimeBasedText": false, "flameImageName": "flame"})"));
}

}  // namespace
}  // namespace widgets
