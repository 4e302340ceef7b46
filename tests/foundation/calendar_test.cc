/*
 * Tests time zones, the local calendar, locales, date formatting and grapheme text helpers against
 * fixed instants, so each result depends only on zone and locale rules and not on the machine's
 * clock or zone. Each calendar is built from a named zone and a FixedClock. Expected instants are
 * written in UTC and compared through iso8601, so a failure shows the instant that came out.
 */
#include "foundation/calendar.h"

#include <gtest/gtest.h>

#include "support/dates.h"

namespace foundation {
namespace {

using testsupport::at;

// The result of TimeZone::named is dereferenced unchecked, so callers must pass only identifiers
// it knows.
Calendar calendarIn(const char* zone, const Clock& clock) {
  return Calendar(*TimeZone::named(zone), clock);
}

TEST(TimeZones, KnownAndUnknownIdentifiers) {
  EXPECT_TRUE(TimeZone::named("Europe/Madrid"));
  EXPECT_TRUE(TimeZone::named("UTC"));
  EXPECT_FALSE(TimeZone::named("Mars/Olympus_Mons"));
  EXPECT_FALSE(TimeZone::named(""));
  // St. John's is 3 h 30 min behind GMT in January, so the offset is -(3*3600 + 1800) = -12600
  // seconds, which secondsFromGMT must give without rounding to whole hours; Madrid in July is on
  // summer time, two hours ahead, so 7200.
  EXPECT_EQ(TimeZone::named("America/St_Johns")->secondsFromGMT(at("2025-01-15T12:00:00Z")),
            -(3 * 3600 + 1800));
  EXPECT_EQ(TimeZone::named("Europe/Madrid")->secondsFromGMT(at("2025-07-01T12:00:00Z")), 7200);
}

TEST(CalendarDays, StartOfDayAndAddingDaysFollowTheLocalCalendar) {
  FixedClock clock(at("2025-03-09T12:00:00Z"));
  Calendar ny = calendarIn("America/New_York", clock);
  static const struct {
    const char* moment;
    const char* startOfDay;
    const char* plusOneDay;
  } cases[] = {
      // The spring-forward day has 23 hours: a calendar day is not 86,400 seconds.
      {"2025-03-08T17:00:00Z", "2025-03-08T05:00:00Z", "2025-03-09T16:00:00Z"},
      {"2025-03-09T16:00:00Z", "2025-03-09T05:00:00Z", "2025-03-10T16:00:00Z"},
      // 23:30 local on 1 Nov is already 2 Nov in UTC.
      {"2025-11-02T03:30:00Z", "2025-11-01T04:00:00Z", "2025-11-03T04:30:00Z"},
  };
  // Traced: 17:00Z on 8 March is 12:00 EST, the day starts at 00:00 EST = 05:00Z, and one day on
  // is 12:00 EDT on 9 March = 16:00Z, only 23 hours later; in the last case 03:30Z is 23:30 EDT on
  // 1 Nov, the day starts at 00:00 EDT = 04:00Z, and a day on is 23:30 EST = 04:30Z on 3 Nov, 25
  // hours later.
  for (const auto& c : cases) {
    EXPECT_EQ(iso8601(ny.startOfDay(at(c.moment))), c.startOfDay) << c.moment;
    EXPECT_EQ(iso8601(ny.addingDays(at(c.moment), 1)), c.plusOneDay) << c.moment;
  }
}

TEST(CalendarDays, MidnightThatDoesNotExistStartsAtTheNextValidTime) {
  // Chile moves its clocks from 00:00 to 01:00 on the first Sunday of September.
  FixedClock clock(at("2025-09-07T15:00:00Z"));
  Calendar santiago = calendarIn("America/Santiago", clock);
  // At 15:00Z Santiago is on 7 September, whose 00:00 never happens, so the start of the day must
  // be 01:00 and still lie on that same local day.
  Date start = santiago.startOfDay(clock.now());
  EXPECT_EQ(santiago.hour(start), 1);
  EXPECT_TRUE(santiago.isDate(start, clock.now()));
}

TEST(CalendarDays, SettingAnHourSkipsGapsAndTakesTheFirstOfRepeats) {
  FixedClock clock(at("2025-03-09T12:00:00Z"));
  Calendar ny = calendarIn("America/New_York", clock);
  static const struct {
    const char* day;
    int hour;
    const char* expected;
  } cases[] = {
      {"2025-03-09T12:00:00Z", 1, "2025-03-09T06:00:00Z"},
      {"2025-03-09T12:00:00Z", 2, "2025-03-09T07:00:00Z"},  // 02:00 does not exist: 03:00 EDT
      {"2025-03-09T12:00:00Z", 3, "2025-03-09T07:00:00Z"},
      {"2025-11-02T12:00:00Z", 1, "2025-11-02T05:00:00Z"},  // 01:00 happens twice: the first
      {"2025-11-02T12:00:00Z", 2, "2025-11-02T07:00:00Z"},
      {"2025-07-01T12:00:00Z", 22, "2025-07-02T02:00:00Z"},
  };
  // Traced: on 9 March 01:00 EST is 06:00Z, and both 02:00 (which does not exist) and 03:00 EDT
  // give 07:00Z; on 2 November 01:00 is taken in EDT, 05:00Z, and 02:00 is EST, 07:00Z; 22:00 EDT
  // on 1 July is 02:00Z on 2 July, the next day in UTC.
  for (const auto& c : cases) {
    EXPECT_EQ(iso8601(ny.bySettingHour(c.hour, at(c.day))), c.expected)
        << c.day << " hour " << c.hour;
  }
}

TEST(CalendarDays, TodayAndYesterdayByLocalDays) {
  // Madrid is UTC+1 in March, so now is 23:30Z on 4 March: the UTC day and the local day differ,
  // and only local days may decide today and yesterday.
  FixedClock clock(at("2025-03-05T00:30:00+01:00"));  // 00:30 in Madrid
  Calendar madrid = calendarIn("Europe/Madrid", clock);
  // Today begins exactly at local 00:00; one second earlier is already yesterday, which runs from
  // 00:00 to 23:59:59 on 4 March.
  EXPECT_TRUE(madrid.isDateInToday(at("2025-03-05T00:00:00+01:00")));
  EXPECT_FALSE(madrid.isDateInToday(at("2025-03-04T23:59:59+01:00")));
  EXPECT_TRUE(madrid.isDateInYesterday(at("2025-03-04T23:59:59+01:00")));
  EXPECT_TRUE(madrid.isDateInYesterday(at("2025-03-04T00:00:00+01:00")));
  EXPECT_FALSE(madrid.isDateInYesterday(at("2025-03-03T23:59:59+01:00")));
  EXPECT_EQ(madrid.hour(clock.now()), 0);
}

// Day questions take the local day from the zone's offset; the formatter takes it from ICU's
// full calendar. Both must agree on every hour around clock changes, in zones whose offsets are
// not whole hours, on both sides of the date line and far from today.
TEST(CalendarDays, SameDayAgreesWithTheFormattedDateInEveryZone) {
  FixedClock clock(at("2025-03-05T12:00:00Z"));
  // en_US_POSIX fixes the digits and calendar of the pattern, so equal texts mean equal local
  // dates.
  const Locale posix = Locale::named("en_US_POSIX");
  static const char* const zones[] = {
      "America/Santiago",    "America/Havana",     "Asia/Beirut",
      "Europe/Madrid",       "Asia/Kolkata",       "Pacific/Chatham",
      "Australia/Lord_Howe", "Pacific/Kiritimati", "UTC"};
  // A year and more from each start, in steps of 150 minutes.
  static const char* const starts[] = {"2024-12-30T00:00:00Z", "1601-12-01T00:00:00Z",
                                       "2399-12-01T00:00:00Z", "1500-06-01T00:00:00Z"};
  for (const char* zone : zones) {
    const Calendar calendar = calendarIn(zone, clock);
    const TimeZone& tz = calendar.timeZone();
    for (const char* start : starts) {
      Date previous = at(start);
      // 400*24*60/150 = 3840 steps of 9000 seconds, about 400 days; since 150 minutes and a
      // 1440-minute day share 30 minutes, the moments fall on all 48 half-hour marks of the local
      // day.
      for (int step = 1; step < 400 * 24 * 60 / 150; ++step) {
        // Each moment is computed from the start and the step count, not from the previous moment.
        const Date moment{at(start).secondsSince1970 + step * 9000.0};
        const bool sameText = formatDate(moment, "yyyy-MM-dd", posix, tz) ==
                              formatDate(previous, "yyyy-MM-dd", posix, tz);
        // Consecutive moments are 150 minutes apart, so a day boundary that isDate places even
        // slightly wrong makes it disagree with the formatted dates at some step.
        ASSERT_EQ(calendar.isDate(moment, previous), sameText) << zone << " " << iso8601(moment);
        // The start of a day must stay on the moment's own local date, including days whose
        // midnight does not exist.
        ASSERT_EQ(formatDate(calendar.startOfDay(moment), "yyyy-MM-dd", posix, tz),
                  formatDate(moment, "yyyy-MM-dd", posix, tz))
            << zone << " " << iso8601(moment);
        previous = moment;
      }
    }
  }
}

TEST(Locales, LanguageCodes) {
  static const struct {
    const char* id;
    std::optional<std::string> language;
  } cases[] = {
      {"es_ES", "es"}, {"es-MX", "es"},     {"pt_BR.UTF-8", "pt"},
      {"fr_FR", "fr"}, {"C", std::nullopt}, {"", std::nullopt},
  };
  // Per the cases, the language is the part before '_', '-' or '.', and "C" and the empty
  // identifier have none.
  for (const auto& c : cases) EXPECT_EQ(Locale::named(c.id).languageCode(), c.language) << c.id;
}

TEST(Locales, OnlyWhatICUKnowsIsKnown) {
  static const struct {
    const char* id;
    std::optional<std::string> known;  // ICU's spelling
  } cases[] = {
      {"es_ES", "es_ES"},        {"en-us", "en_US"},
      {"pt_BR.UTF-8", "pt_BR"},  {"fr", "fr"},
      {"es_419", "es_419"},      {"klingon", std::nullopt},
      {"xx_YY", std::nullopt},   {"en_YY", std::nullopt},
      {"C.UTF-8", std::nullopt}, {"POSIX", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto locale = Locale::known(c.id);
    // identifier() gives ICU's spelling: case fixed, '-' turned to '_', encoding suffix dropped. A
    // known language with an unknown region ("en_YY") is refused, and so are "C" and "POSIX".
    EXPECT_EQ(locale ? std::optional(locale->identifier()) : std::nullopt, c.known) << c.id;
  }
}

TEST(DateFormatting, UnicodePatternsInTheLocale) {
  // Madrid is UTC+1 in March, so 20:00Z is 21:00 on 5 March in every case below.
  TimeZone madrid = *TimeZone::named("Europe/Madrid");
  Date march5 = at("2025-03-05T20:00:00Z");
  static const struct {
    const char* locale;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"es_ES", "dd 'de' MMMM, yyyy", "05 de marzo, 2025"},
      {"pt_BR", "dd MMMM yyyy", "05 março 2025"},
      {"fr_FR", "dd MMMM yyyy", "05 mars 2025"},
      {"en_US", "MMMM d, yyyy", "March 5, 2025"},
      {"en_US", "yyyy-MM-dd", "2025-03-05"},
      {"fr_FR", "E", "mer."},
      {"", "MMMM d, yyyy", "March 5, 2025"},  // no language: English names, never "M03"
      {"C", "E", "Wed"},
      {"en_US", "E", "Wed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDate(march5, c.pattern, Locale::named(c.locale), madrid), c.expected)
        << c.locale << " " << c.pattern;
  }
  // The day is the local one: 23:30 UTC is already the next day in Madrid.
  EXPECT_EQ(formatDate(at("2025-03-05T23:30:00Z"), "yyyy-MM-dd", Locale::named("es_ES"), madrid),
            "2025-03-06");
}

TEST(Text, TitleCaseAndGraphemes) {
  // Per the cases, capitalized uppercases the first letter and lowercases the rest.
  EXPECT_EQ(capitalized("lun.", Locale::named("fr_FR")), "Lun.");
  EXPECT_EQ(capitalized("SEG.", Locale::named("pt_BR")), "Seg.");
  EXPECT_EQ(graphemeCount("lun."), 4u);
  EXPECT_EQ(graphemeCount("e\xCC\x81t\xC3\xA9"), 3u);  // e + combining acute counts once
  // graphemePrefix keeps at most the given number of graphemes and gives a shorter text back
  // whole.
  EXPECT_EQ(graphemePrefix("Lun.", 3), "Lun");
  EXPECT_EQ(graphemePrefix("ab", 5), "ab");
}

}  // namespace
}  // namespace foundation
