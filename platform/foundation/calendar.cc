#include "foundation/calendar.h"

#include <unicode/brkiter.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>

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

struct DayFields {
  int32_t era, year, month, day;
  bool operator==(const DayFields&) const = default;
};

DayFields dayFields(icu::Calendar& cal, Date date) {
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(date.secondsSince1970 * kMsPerSecond, status);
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
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(u(identifier_)));
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  tz->getOffset(at.secondsSince1970 * kMsPerSecond, /*local=*/false, raw, dst, status);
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
  auto cal = makeCalendar(zone_.identifier());
  return wallTime(*cal, dayFields(*cal, date), 0);
}

Date Calendar::addingDays(Date date, int days) const {
  auto cal = makeCalendar(zone_.identifier());
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(date.secondsSince1970 * kMsPerSecond, status);
  cal->add(UCAL_DATE, days, status);
  return Date{cal->getTime(status) / kMsPerSecond};
}

int Calendar::hour(Date date) const {
  auto cal = makeCalendar(zone_.identifier());
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(date.secondsSince1970 * kMsPerSecond, status);
  return cal->get(UCAL_HOUR_OF_DAY, status);
}

bool Calendar::isDate(Date a, Date inSameDayAs) const {
  auto cal = makeCalendar(zone_.identifier());
  return dayFields(*cal, a) == dayFields(*cal, inSameDayAs);
}

bool Calendar::isDateInYesterday(Date date) const {
  return isDate(date, addingDays(startOfDay(now()), -1));
}

Date Calendar::bySettingHour(int hour, Date date) const {
  auto cal = makeCalendar(zone_.identifier());
  return wallTime(*cal, dayFields(*cal, date), hour);
}

std::string formatDate(Date date, std::string_view pattern, const Locale& locale,
                       const TimeZone& zone) {
  UErrorCode status = U_ZERO_ERROR;
  // A locale that names no language has no month or weekday names of its own: ICU's root data
  // would write "M03" where a month's name belongs. Such a locale formats with English names.
  icu::Locale loc(locale.languageCode() ? locale.identifier().c_str() : "en");
  icu::SimpleDateFormat formatter(u(pattern), loc, status);
  if (U_FAILURE(status)) return {};
  formatter.adoptCalendar(makeCalendar(zone.identifier()).release());
  icu::UnicodeString out;
  formatter.format(date.secondsSince1970 * kMsPerSecond, out);
  return utf8(out);
}

std::string capitalized(std::string_view text, const Locale& locale) {
  icu::UnicodeString s = u(text);
  s.toTitle(nullptr, icu::Locale(locale.identifier().c_str()));
  return utf8(s);
}

size_t graphemeCount(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  icu::UnicodeString s = u(text);
  it->setText(s);
  size_t count = 0;
  it->first();
  while (it->next() != icu::BreakIterator::DONE) ++count;
  return count;
}

std::string graphemePrefix(std::string_view text, size_t n) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  icu::UnicodeString s = u(text);
  it->setText(s);
  int32_t end = it->first();
  for (size_t i = 0; i < n; ++i) {
    int32_t next = it->next();
    if (next == icu::BreakIterator::DONE) break;
    end = next;
  }
  return utf8(s.tempSubString(0, end));
}

}  // namespace foundation
