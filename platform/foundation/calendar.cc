#include "foundation/calendar.h"

#include <unicode/brkiter.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace foundation {
namespace {

constexpr double kMsPerSecond = 1000.0;

icu::UnicodeString u(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// A fresh Gregorian calendar in the zone. Wall times that fall in a daylight-saving gap resolve
// to the next valid time, and repeated ones to their first occurrence, as the widgets need.
std::unique_ptr<icu::Calendar> makeCalendar(const std::string& zoneId) {
  UErrorCode status = U_ZERO_ERROR;
  auto cal = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone(u(zoneId)),
                                                      icu::Locale::getRoot(), status);
  cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  return cal;
}

// Creating an ICU calendar or date formatter loads and parses locale and zone data, hundreds of
// times the cost of using one, so each thread keeps the ones it made. Every use sets the time
// (or clears the fields) first, so a kept object carries nothing from one call to the next.
// Few zones and patterns occur in a process; the bound only stops a pathological caller.
template <typename Key, typename Value>
class ThreadCache {
 public:
  // The kept value, made by `make` when there is none; nothing (and nothing kept) when `make`
  // gives nothing.
  template <typename Make>
  Value* get(const Key& key, Make make) {
    if (auto it = items_.find(key); it != items_.end()) return it->second.get();
    std::unique_ptr<Value> made = make();
    if (!made) return nullptr;
    if (items_.size() >= kMaxItems) items_.clear();
    return items_.emplace(key, std::move(made)).first->second.get();
  }

 private:
  static constexpr size_t kMaxItems = 64;
  std::map<Key, std::unique_ptr<Value>> items_;
};

// This thread's calendar for the zone.
icu::Calendar& calendarFor(const std::string& zoneId) {
  thread_local ThreadCache<std::string, icu::Calendar> calendars;
  return *calendars.get(zoneId, [&] { return makeCalendar(zoneId); });
}

struct DayFields {
  int32_t era, year, month, day;
  bool operator==(const DayFields&) const = default;
};

// The proleptic Gregorian date of a day count from 1970-01-01 (Howard Hinnant's algorithm).
DayFields civilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
  const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const int64_t month = shiftedMonth < 10 ? shiftedMonth + 2 : shiftedMonth - 10;  // 0-based
  const int64_t year = yearOfEra + era * 400 + (month < 2 ? 1 : 0);
  return DayFields{icu::GregorianCalendar::AD, static_cast<int32_t>(year),
                   static_cast<int32_t>(month), static_cast<int32_t>(day)};
}

// Years 1600 to 9999: Gregorian in ICU too (its Julian cutover is in 1582).
constexpr double kCivilFromMs = -11676096000000.0;  // 1600-01-01T00:00:00Z
constexpr double kCivilToMs = 253402300799000.0;    // 9999-12-31T23:59:59Z

DayFields dayFields(icu::Calendar& cal, Date date) {
  UErrorCode status = U_ZERO_ERROR;
  const double ms = date.secondsSince1970 * kMsPerSecond;
  // The local day from the zone's offset alone, as ICU computes it, without filling in every
  // other field of the calendar (several times the cost).
  if (ms >= kCivilFromMs && ms <= kCivilToMs) {
    int32_t raw = 0, dst = 0;
    cal.getTimeZone().getOffset(ms, /*local=*/false, raw, dst, status);
    if (U_SUCCESS(status)) {
      constexpr double kMsPerDay = 86400000.0;
      return civilFromDays(static_cast<int64_t>(std::floor((ms + raw + dst) / kMsPerDay)));
    }
    status = U_ZERO_ERROR;
  }
  cal.setTime(ms, status);
  return DayFields{cal.get(UCAL_ERA, status), cal.get(UCAL_YEAR, status),
                   cal.get(UCAL_MONTH, status), cal.get(UCAL_DATE, status)};
}

Date wallTime(icu::Calendar& cal, const DayFields& day, int hour) {
  UErrorCode status = U_ZERO_ERROR;
  cal.clear();
  cal.set(UCAL_ERA, day.era);
  cal.set(day.year, day.month, day.day, hour, 0, 0);
  return Date{cal.getTime(status) / kMsPerSecond};
}

std::string stripLocaleDecorations(std::string_view id) {
  std::string s(id.substr(0, id.find_first_of(".@")));
  for (char& c : s) {
    if (c == '-') c = '_';
  }
  if (s == "C" || s == "POSIX") return {};
  return s;
}

}  // namespace

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
  if (identifier.empty()) return std::nullopt;
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(u(identifier)));
  icu::UnicodeString id;
  tz->getID(id);
  if (id == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) return std::nullopt;
  return TimeZone(std::string(identifier));
}

TimeZone TimeZone::current() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string_view id = tz;
    if (id.front() == ':') id.remove_prefix(1);
    if (auto zone = named(id)) return *zone;
  }
  std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString id;
  host->getID(id);
  if (auto zone = named(utf8(id))) return *zone;
  return utc();
}

int TimeZone::secondsFromGMT(Date at) const {
  const icu::TimeZone& tz = calendarFor(identifier_).getTimeZone();
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  tz.getOffset(at.secondsSince1970 * kMsPerSecond, /*local=*/false, raw, dst, status);
  return (raw + dst) / 1000;
}

Locale Locale::named(std::string_view identifier) {
  return Locale(stripLocaleDecorations(identifier));
}

std::optional<Locale> Locale::known(std::string_view identifier) {
  const std::string id = stripLocaleDecorations(identifier);
  if (id.empty()) return std::nullopt;
  const icu::Locale locale(id.c_str());
  if (locale.isBogus() || *locale.getLanguage() == '\0') return std::nullopt;
  // ICU takes any letters for a language or a region; known ones are those its data has.
  int32_t count = 0;
  const icu::Locale* available = icu::Locale::getAvailableLocales(count);
  bool language = false;
  bool region = *locale.getCountry() == '\0';
  for (int32_t i = 0; i < count && !(language && region); ++i) {
    language = language || std::string_view(available[i].getLanguage()) == locale.getLanguage();
    region = region || std::string_view(available[i].getCountry()) == locale.getCountry();
  }
  for (const char* const* c = icu::Locale::getISOCountries(); !region && *c; ++c) {
    region = std::string_view(*c) == locale.getCountry();
  }
  if (!language || !region) return std::nullopt;
  return Locale(locale.getName());
}

std::optional<std::string> Locale::languageCode() const {
  if (identifier_.empty()) return std::nullopt;
  icu::Locale loc(identifier_.c_str());
  std::string language = loc.getLanguage();
  if (language.empty()) return std::nullopt;
  return language;
}

Date Calendar::startOfDay(Date date) const {
  icu::Calendar& cal = calendarFor(zone_.identifier());
  return wallTime(cal, dayFields(cal, date), 0);
}

Date Calendar::addingDays(Date date, int days) const {
  icu::Calendar& cal = calendarFor(zone_.identifier());
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(date.secondsSince1970 * kMsPerSecond, status);
  cal.add(UCAL_DATE, days, status);
  return Date{cal.getTime(status) / kMsPerSecond};
}

int Calendar::hour(Date date) const {
  icu::Calendar& cal = calendarFor(zone_.identifier());
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(date.secondsSince1970 * kMsPerSecond, status);
  return cal.get(UCAL_HOUR_OF_DAY, status);
}

bool Calendar::isDate(Date a, Date inSameDayAs) const {
  icu::Calendar& cal = calendarFor(zone_.identifier());
  return dayFields(cal, a) == dayFields(cal, inSameDayAs);
}

bool Calendar::isDateInYesterday(Date date) const {
  return isDate(date, addingDays(startOfDay(now()), -1));
}

Date Calendar::bySettingHour(int hour, Date date) const {
  icu::Calendar& cal = calendarFor(zone_.identifier());
  return wallTime(cal, dayFields(cal, date), hour);
}

std::string formatDate(Date date, std::string_view pattern, const Locale& locale,
                       const TimeZone& zone) {
  // A locale that names no language has no month or weekday names of its own: ICU's root data
  // would write "M03" where a month's name belongs. Such a locale formats with English names.
  const std::string localeId = locale.languageCode() ? locale.identifier() : "en";
  using Key = std::pair<std::string, std::string>;
  thread_local ThreadCache<Key, icu::SimpleDateFormat> formatters;
  icu::SimpleDateFormat* formatter = formatters.get(Key{std::string(pattern), localeId}, [&] {
    UErrorCode status = U_ZERO_ERROR;
    auto made =
        std::make_unique<icu::SimpleDateFormat>(u(pattern), icu::Locale(localeId.c_str()), status);
    if (U_FAILURE(status)) made.reset();
    return made;
  });
  if (!formatter) return {};
  // The formatter works on this thread's calendar for the zone, its time set here.
  auto format = [&] {
    icu::Calendar& cal = calendarFor(zone.identifier());
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(date.secondsSince1970 * kMsPerSecond, status);
    icu::UnicodeString out;
    icu::FieldPosition position;
    formatter->format(cal, out, position);
    return std::make_unique<std::string>(utf8(out));
  };
  if (!std::isfinite(date.secondsSince1970)) return *format();
  // Timelines format the same few days again and again: the texts are kept as well.
  using TextKey = std::tuple<std::string, std::string, std::string, double>;
  thread_local ThreadCache<TextKey, std::string> texts;
  return *texts.get(
      TextKey{std::string(pattern), localeId, zone.identifier(), date.secondsSince1970}, format);
}

std::string capitalized(std::string_view text, const Locale& locale) {
  // The word iterator toTitle would otherwise make on every call, kept per locale.
  thread_local ThreadCache<std::string, icu::BreakIterator> words;
  const icu::Locale loc(locale.identifier().c_str());
  icu::BreakIterator* iterator = words.get(locale.identifier(), [&] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createWordInstance(loc, status));
    if (U_FAILURE(status)) made.reset();
    return made;
  });
  icu::UnicodeString s = u(text);
  s.toTitle(iterator, loc);
  return utf8(s);
}

namespace {

// This thread's grapheme-cluster iterator, set to `s`.
icu::BreakIterator& graphemesOf(const icu::UnicodeString& s) {
  thread_local std::unique_ptr<icu::BreakIterator> graphemes = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<icu::BreakIterator>(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  }();
  graphemes->setText(s);
  return *graphemes;
}

}  // namespace

size_t graphemeCount(std::string_view text) {
  icu::UnicodeString s = u(text);
  icu::BreakIterator& it = graphemesOf(s);
  size_t count = 0;
  it.first();
  while (it.next() != icu::BreakIterator::DONE) ++count;
  return count;
}

std::string graphemePrefix(std::string_view text, size_t n) {
  icu::UnicodeString s = u(text);
  icu::BreakIterator& it = graphemesOf(s);
  int32_t end = it.first();
  for (size_t i = 0; i < n; ++i) {
    int32_t next = it.next();
    if (next == icu::BreakIterator::DONE) break;
    end = next;
  }
  return utf8(s.tempSubString(0, end));
}

}  // namespace foundation
