/*
 * Builds the gallery's table of widget states once, as a function-local static, and hands it out
 * as a span. Each row names a widget kind, an id, a title, a note, which entry the platform is
 * asked for, a local time and an optional store setup. The setup closures write what the shared
 * store should hold before drawing, using the contract's keys and the shared record encoders.
 * Times come from galleryMoment, so day offsets and hours count from the gallery's own day in its
 * own time zone.
 */
#include "widgets/preview/gallery_states.h"

#include <array>
#include <map>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/json.h"
#include "shared/records.h"
#include "shared/widget_store_contract.h"

namespace widgets::preview {
namespace {

using foundation::PropertyListValue;
using foundation::UserDefaults;
using simdevice::preview::EntryChoice;
using simdevice::preview::galleryMoment;
using simdevice::preview::LocalTime;
using simdevice::preview::StoreContext;
using simdevice::preview::StoreSetup;
using State = simdevice::preview::GalleryState;
using Contract = shared::WidgetStoreContract;
using Kinds = shared::WidgetKinds;

// Stored as the uid by signedIn, so any row whose setup calls it draws with a user id.
constexpr std::string_view kGalleryUid = "gallery-user";

// Records go in as the bytes of the JSON text, as a data value rather than a string value.
void storeJson(UserDefaults& store, std::string_view key, const foundation::Json& json) {
  store.set(key, PropertyListValue::data(json.dump()));
}

// "2025-03-04": the mood map's key of a day `days` from the gallery's day.
std::string dayKey(int days) {
  // Noon of that day is formatted with a fixed en_US locale and the gallery's zone, so the key
  // does not follow the host machine's locale or zone.
  return foundation::formatDate(galleryMoment({12, 0}, days), "yyyy-MM-dd",
                                foundation::Locale::named("en_US"),
                                *foundation::TimeZone::named(simdevice::preview::kGalleryTimeZone));
}

void signedIn(UserDefaults& store) {
  store.set(Contract::kUidKey, PropertyListValue::string(std::string(kGalleryUid)));
}

// A streak of `count` days last kept `daysAgo` days before the gallery's day, at 09:00.
StoreSetup streakKept(int64_t count, int daysAgo) {
  // The closure captures count and daysAgo by value. For example, streakKept(7, 3) stores count 7
  // with the timestamp of 09:00 three days before the gallery's day, which is the broken row's
  // record.
  return [=](UserDefaults& store, const StoreContext&) {
    const double timestamp = galleryMoment({9, 0}, -daysAgo).secondsSince1970;
    storeJson(store, Contract::kStreakDataKey, shared::encodeStreakRecord(count, timestamp));
  };
}

// An affirmation as the app publishes it, in the device's language, fetched earlier today so
// that drawing it starts no fetch.
std::string affirmationText(const std::string& language) {
  // Built once. A language with no entry falls back to the English text; the lookup with at cannot
  // throw, because "en" is always in the map.
  static const std::map<std::string, std::string> texts = {
      {"es", "Merezco la misma ternura que ofrezco a los demás."},
      {"en", "I deserve the same kindness I give to others."},
      {"pt", "Eu mereço a mesma gentileza que ofereço aos outros."},
      {"fr", "Je mérite la même douceur que j'offre aux autres."},
  };
  auto it = texts.find(language);
  return it != texts.end() ? it->second : texts.at("en");
}

std::string longAffirmationText(const std::string& language) {
  const std::string once = affirmationText(language);
  // Three copies joined by single spaces, so the result is three times the normal text plus two
  // characters.
  return once + " " + once + " " + once;
}

StoreSetup affirmation(std::string color, bool longText = false) {
  // Each setup signs in, marks the last fetch as 08:00 on the gallery's day, and stores the text
  // in the context's language with the given colour name; longText selects the tripled text.
  return [=](UserDefaults& store, const StoreContext& c) {
    signedIn(store);
    store.set(Contract::kAffirmationLastFetchTimeKey,
              PropertyListValue::date(galleryMoment({8, 0})));
    const std::string text =
        longText ? longAffirmationText(c.language) : affirmationText(c.language);
    storeJson(store, Contract::kAffirmationDataKey, shared::encodeAffirmationRecord(text, color));
  };
}

// Moods on some of the last seven days: days back from today -> mood name. A name that is no
// mood shows as an empty day.
StoreSetup moods(std::vector<std::pair<int, std::string>> days) {
  // The day list is moved into the closure. Each pair maps to the key for that many days before
  // the gallery's day, so a later pair with the same offset overwrites an earlier one.
  return [days = std::move(days)](UserDefaults& store, const StoreContext&) {
    signedIn(store);
    shared::MoodMap map;
    for (const auto& [daysAgo, mood] : days) {
      map[dayKey(-daysAgo)] = mood;
    }
    storeJson(store, Contract::kMoodsDataKey, shared::encodeMoodMap(map));
  };
}

// With the defaults, a row is a timeline entry at the default time with no store setup; the
// signed-out rows are written this way.
State row(std::string_view kind, std::string_view id, std::string_view title, std::string_view note,
          EntryChoice entry = EntryChoice::kTimeline, LocalTime time = {}, StoreSetup store = {}) {
  return State{kind, id, title, note, entry, time, std::move(store)};
}

// A setup that only stores the user id, shared by several rows.
const StoreSetup kSignedIn = [](UserDefaults& store, const StoreContext&) { signedIn(store); };

const std::vector<State>& table() {
  // Filled by an immediately invoked lambda on the first call; the language runs the
  // initialisation of a function-local static once, even with concurrent first callers.
  static const std::vector<State> rows = [] {
    std::vector<State> r;
    // Check-in.
    r.push_back(row(Kinds::kCheckin, "checkin-placeholder", "Placeholder",
                    "what the platform shows before the first timeline",
                    EntryChoice::kPlaceholder));
    r.push_back(row(Kinds::kCheckin, "checkin-snapshot", "Snapshot", "the widget gallery's preview",
                    EntryChoice::kSnapshot, {}, kSignedIn));
    r.push_back(row(Kinds::kCheckin, "checkin-signed-in", "With a user id",
                    "each icon is a link to its emotion", EntryChoice::kTimeline, {}, kSignedIn));
    r.push_back(row(Kinds::kCheckin, "checkin-signed-out", "Without a user id",
                    "the icons are plain pictures"));

    // Streak: the four states at mid-morning, then the time of day while the streak waits.
    r.push_back(row(Kinds::kStreak, "streak-placeholder", "Placeholder",
                    "what the platform shows before the first timeline",
                    EntryChoice::kPlaceholder));
    r.push_back(row(Kinds::kStreak, "streak-snapshot", "Snapshot", "the widget gallery's preview",
                    EntryChoice::kSnapshot));
    r.push_back(row(Kinds::kStreak, "streak-maintained-today", "Maintained today",
                    "7 days, kept today: a success background, no message", EntryChoice::kTimeline,
                    {}, streakKept(7, 0)));
    r.push_back(row(Kinds::kStreak, "streak-active-yesterday", "Active yesterday",
                    "7 days, kept yesterday: the time of day's background and text",
                    EntryChoice::kTimeline, {}, streakKept(7, 1)));
    r.push_back(row(Kinds::kStreak, "streak-initial", "Initial",
                    "no streak yet: count 0 with the time of day's text"));
    r.push_back(row(Kinds::kStreak, "streak-broken", "Broken",
                    "last kept three days ago: count 0 and a fail message", EntryChoice::kTimeline,
                    {}, streakKept(7, 3)));
    struct Slot {
      std::string_view id, title;
      int hour;
    };
    // There are nine slots, one per provider time-of-day slot. Each hour lies inside the range
    // named in its id; for example, 13 lies in 12-14.
    static constexpr std::array<Slot, 9> kSlots = {{
        {"streak-time-00-08", "Kept yesterday, 06:00", 6},
        {"streak-time-08-10", "Kept yesterday, 09:00", 9},
        {"streak-time-10-12", "Kept yesterday, 11:00", 11},
        {"streak-time-12-14", "Kept yesterday, 13:00", 13},
        {"streak-time-14-16", "Kept yesterday, 15:00", 15},
        {"streak-time-16-18", "Kept yesterday, 17:00", 17},
        {"streak-time-18-20", "Kept yesterday, 19:00", 19},
        {"streak-time-20-22", "Kept yesterday, 21:00", 21},
        {"streak-time-22-24", "Kept yesterday, 23:00", 23},
    }};
    for (const Slot& slot : kSlots) {
      // Every slot row keeps a 12-day streak last kept yesterday and draws it at that slot's hour.
      // Hours 20 and later get the note about the flame.
      r.push_back(row(Kinds::kStreak, slot.id, slot.title,
                      slot.hour >= 20 ? "time-of-day slot; the flame burns down from 20:00"
                                      : "time-of-day slot",
                      EntryChoice::kTimeline, LocalTime{slot.hour, 0}, streakKept(12, 1)));
    }

    // Affirmation.
    r.push_back(row(Kinds::kAffirmation, "affirmation-placeholder", "Placeholder",
                    "what the platform shows before the first timeline",
                    EntryChoice::kPlaceholder));
    r.push_back(row(Kinds::kAffirmation, "affirmation-snapshot", "Snapshot",
                    "the widget gallery's preview", EntryChoice::kSnapshot));
    r.push_back(row(Kinds::kAffirmation, "affirmation-blush", "Blush",
                    "red text on the red picture", EntryChoice::kTimeline, {},
                    affirmation("blush")));
    r.push_back(row(Kinds::kAffirmation, "affirmation-gold", "Gold",
                    "amber text on the yellow picture", EntryChoice::kTimeline, {},
                    affirmation("gold")));
    r.push_back(row(Kinds::kAffirmation, "affirmation-sky", "Sky", "blue text on the blue picture",
                    EntryChoice::kTimeline, {}, affirmation("sky")));
    r.push_back(row(Kinds::kAffirmation, "affirmation-unknown-colour", "Unknown colour",
                    "a colour name the widget does not know: black text on the red picture",
                    EntryChoice::kTimeline, {}, affirmation("teal")));
    r.push_back(row(Kinds::kAffirmation, "affirmation-long", "Long text",
                    "more text than the widget holds", EntryChoice::kTimeline, {},
                    affirmation("sky", /*longText=*/true)));
    r.push_back(row(Kinds::kAffirmation, "affirmation-signed-out", "Without a user id",
                    "the localized no-user text, no link"));

    // Mood diary.
    r.push_back(row(Kinds::kBinnacle, "binnacle-placeholder", "Placeholder",
                    "the sample moods, before the first timeline", EntryChoice::kPlaceholder));
    r.push_back(row(Kinds::kBinnacle, "binnacle-sample", "Sample days",
                    "the widget gallery's preview: the sample moods", EntryChoice::kSnapshot, {},
                    kSignedIn));
    r.push_back(row(Kinds::kBinnacle, "binnacle-empty", "Empty days", "no moods published yet",
                    EntryChoice::kTimeline, {}, kSignedIn));
    // There are six entries, for days 0, 1, 3, 4, 5 and 6 back, so day 2 gets no key. "Well"
    // differs from "well" only by case.
    r.push_back(row(Kinds::kBinnacle, "binnacle-mixed", "Mixed days",
                    "moods on four days; a mood name the widget does not know shows as empty",
                    EntryChoice::kTimeline, {},
                    moods({{0, "well"},
                           {1, "veryWell"},
                           {3, "bad"},
                           {4, "Well"},
                           {5, "neutral"},
                           {6, "veryBad"}})));
    return r;
  }();
  return rows;
}

}  // namespace

// The vector converts to a span over the static's storage, which lasts until the program ends.
std::span<const State> galleryStates() { return table(); }

}  // namespace widgets::preview
