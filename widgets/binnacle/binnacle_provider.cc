/*
 * Builds the mood diary's week from the host app's stored mood map, falling back to seven empty
 * days at every failed step. sevenDays gives today-first dates, each builder pairs every date with
 * a label and a mood, and oldestFirst reverses the result. makeDayLabel is shared by the three
 * builders. getTimeline reads the user-id flag and the map on each call, and asks for its next
 * reload at the coming local midnight.
 */
#include "widgets/binnacle/binnacle_provider.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <utility>

#include "foundation/json.h"
#include "shared/records.h"
#include "widgets/common/has_uid_in_user_defaults.h"

namespace widgets {
namespace {

using foundation::Date;

constexpr std::string_view kTag = "[BinnacleProvider] ";
constexpr int kDayCount = 7;

// The development language: the string tables fall back to it for a locale without a
// language, so the weekday names do too and the row never mixes two languages.
constexpr std::string_view kDevelopmentLanguage = "es";

// The sample week, k = 0 (today) to 6 (six days before today).
constexpr std::array<MoodType, kDayCount> kSampleMoods = {
    MoodType::well,    MoodType::emptyDay, MoodType::veryBad, MoodType::bad,
    MoodType::neutral, MoodType::well,     MoodType::veryWell};

std::string randomUuid() {
  // One generator per thread, seeded once, so timeline requests running on different threads never
  // share its state.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  uint64_t hi = generator(), lo = generator();
  hi = (hi & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;  // version 4
  lo = (lo & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;  // RFC 4122 variant
  // 36 characters of uppercase hex and dashes, plus the terminating NUL.
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xffff), static_cast<unsigned>(hi & 0xffff),
                static_cast<unsigned>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xffffffffffffULL));
  return text;
}

struct Day {
  int k;  // whole days before today
  Date date;
};

// Today first: the start of today moved back by k calendar days (not k * 86400 seconds).
std::vector<Day> sevenDays(const foundation::Calendar& calendar) {
  // The clock is read once, so all seven dates hang off the same instant even when a request runs
  // across midnight.
  const Date start = calendar.startOfDay(calendar.now());
  std::vector<Day> days;
  for (int k = 0; k < kDayCount; ++k) days.push_back({k, calendar.addingDays(start, -k)});
  return days;
}

// The host app writes day keys with ASCII digits; a locale with digits of its own (Arabic,
// Bengali ...) would write keys that never match, so keys are written in the POSIX locale.
const foundation::Locale& dayKeyLocale() {
  static const foundation::Locale posix = foundation::Locale::named("en_US_POSIX");
  return posix;
}

std::vector<MoodDay> oldestFirst(std::vector<MoodDay> todayFirst) {
  // Moves the strings instead of copying them; element k of the input becomes element 6 - k of a
  // seven-day list.
  return {std::make_move_iterator(todayFirst.rbegin()), std::make_move_iterator(todayFirst.rend())};
}

}  // namespace

BinnacleProvider::BinnacleProvider(foundation::Calendar calendar, foundation::Locale locale,
                                   foundation::SuiteOpener& store, foundation::LogSink& log,
                                   StringLookup localizedString)
    : calendar_(std::move(calendar)),
      locale_(std::move(locale)),
      store_(store),
      log_(log),
      localizedString_(std::move(localizedString)) {}

void BinnacleProvider::log(std::string_view line) const {
  std::string text(kTag);
  text += line;
  log_.writeLine(text);
}

std::string BinnacleProvider::makeDayLabel(Date date, const foundation::Calendar& calendar) const {
  // Today and yesterday get localized words; the weekday format is used only for the five older
  // days.
  if (calendar.isDateInToday(date)) return localizedString_("TODAY_LABEL");
  if (calendar.isDateInYesterday(date)) return localizedString_("YESTERDAY_LABEL");

  const std::optional<std::string> language = locale_.languageCode();
  // A locale with no language code falls back to the development language, so the weekday agrees
  // with the string tables.
  const foundation::Locale weekdayLocale =
      language ? locale_ : foundation::Locale::named(kDevelopmentLanguage);
  const std::string weekday = foundation::capitalized(
      foundation::formatDate(date, "E", weekdayLocale, calendar.timeZone()), weekdayLocale);
  // A weekday of fewer than four graphemes is kept whole; a longer one is cut to its first three
  // only when the locale's language is es or fr, so a five-grapheme name becomes three.
  if (foundation::graphemeCount(weekday) < 4) return weekday;
  if (language == "es" || language == "fr") return foundation::graphemePrefix(weekday, 3);
  return weekday;
}

std::vector<MoodDay> BinnacleProvider::generateEmptyMoodDays() const {
  log("Debug: Generating empty mood days for fallback.");
  std::vector<MoodDay> days;
  for (const Day& day : sevenDays(calendar_)) {
    days.push_back(
        MoodDay{randomUuid(), day.date, makeDayLabel(day.date, calendar_), MoodType::emptyDay});
  }
  return oldestFirst(std::move(days));
}

std::vector<MoodDay> BinnacleProvider::generateSampleMoodDays() const {
  std::vector<MoodDay> days;
  for (const Day& day : sevenDays(calendar_)) {
    days.push_back(MoodDay{randomUuid(), day.date, makeDayLabel(day.date, calendar_),
                           kSampleMoods[static_cast<size_t>(day.k)]});
  }
  return oldestFirst(std::move(days));
}

std::vector<MoodDay> BinnacleProvider::readMoodDataFromUserDefaults() const {
  log("readMoodDataFromUserDefaults called.");
  // Each early return below yields a full week of empty days, so the view always has seven
  // columns.
  auto defaults = store_.open(userDefaultsSuiteName);
  if (!defaults) {
    log("Error: Could not access UserDefaults for App Group: " + userDefaultsSuiteName);
    return generateEmptyMoodDays();
  }
  std::optional<foundation::Bytes> bytes = defaults->data(moodsDataKey);
  if (!bytes) {
    log("No serialized mood data found for key " + moodsDataKey);
    return generateEmptyMoodDays();
  }
  foundation::Result<foundation::Json> parsed = foundation::parseJson(*bytes);
  if (!parsed) {
    log("Error deserializing mood data: " + parsed.error().description());
    return generateEmptyMoodDays();
  }
  // The parsed JSON must be an object with string values only; anything else takes the
  // cast-failure fallback.
  const std::optional<std::map<std::string, std::string>> moods = shared::stringObject(*parsed);
  if (!moods) {
    log("Failed to cast deserialized mood data to [String: String].");
    return generateEmptyMoodDays();
  }
  log("Successfully deserialized mood data.");
  log("Debug: Found deserialized moods: " + foundation::describeJsonObject(*parsed));

  std::vector<MoodDay> days;
  for (const Day& day : sevenDays(calendar_)) {
    // The date is formatted in the calendar's zone, so the key names the local day that the label
    // also names.
    const std::string key =
        foundation::formatDate(day.date, "yyyy-MM-dd", dayKeyLocale(), calendar_.timeZone());
    const auto member = moods->find(key);
    const std::optional<std::string> moodString =
        member == moods->end() ? std::nullopt : std::optional(member->second);
    // A day missing from the map and a day with an unknown mood name both come out as emptyDay;
    // the log line still shows the stored string, or "nil" when there is none.
    const MoodType mood = moodString
                              ? moodTypeFromRawValue(*moodString).value_or(MoodType::emptyDay)
                              : MoodType::emptyDay;
    std::string label = makeDayLabel(day.date, calendar_);
    log_.writeLine("Debug: Processed day - Date: " + key + ", Label: " + label + ", MoodString: " +
                   moodString.value_or("nil") + ", MoodType: " + std::string(rawValue(mood)));
    days.push_back(MoodDay{randomUuid(), day.date, std::move(label), mood});
  }
  return oldestFirst(std::move(days));
}

Date BinnacleProvider::nextMidnight(Date now) const {
  // Adding the day before taking its start keeps a 23:30 request on the next day's start, and it
  // follows the calendar across DST changes.
  return calendar_.startOfDay(calendar_.addingDays(now, 1));
}

BinnacleEntry BinnacleProvider::placeholder() const {
  return BinnacleEntry{calendar_.now(), generateSampleMoodDays(), shared::ConfigurationIntent(),
                       /*hasUid=*/false};
}

void BinnacleProvider::getSnapshot(const shared::ConfigurationIntent& configuration,
                                   const std::function<void(BinnacleEntry)>& completion) const {
  // The snapshot shows the sample week but does carry the real user-id flag, which decides whether
  // the view attaches its link.
  completion(BinnacleEntry{calendar_.now(), generateSampleMoodDays(), configuration,
                           hasUidInUserDefaults(store_)});
}

void BinnacleProvider::getTimeline(
    const shared::ConfigurationIntent& configuration,
    const std::function<void(ProviderTimeline<BinnacleEntry>)>& completion) const {
  log("getTimeline called.");
  // The flag and the map are read separately, each opening the store on its own.
  const bool hasUid = hasUidInUserDefaults(store_);
  std::vector<MoodDay> days = readMoodDataFromUserDefaults();
  const Date now = calendar_.now();
  completion(ProviderTimeline<BinnacleEntry>{
      .entries = {BinnacleEntry{now, std::move(days), configuration, hasUid}},
      .reloadAfter = nextMidnight(now)});
}

}  // namespace widgets
