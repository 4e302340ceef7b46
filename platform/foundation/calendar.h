// Time zones, the Gregorian calendar and locales over ICU: what Foundation's TimeZone,
// Calendar and Locale give the widgets. A Calendar answers day questions ("is this today?")
// against the Clock it was given, in its time zone. Objects are immutable after creation and
// may be shared between threads (each call works on its own ICU calendar copy).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/clock.h"
#include "foundation/date.h"

namespace foundation {

class TimeZone {
 public:
  // An IANA zone such as "Europe/Madrid" or "UTC"; nothing for an unknown identifier.
  static std::optional<TimeZone> named(std::string_view identifier);
  // The process's zone: `TZ` when set and known, else the system's, else UTC.
  static TimeZone current();
  static TimeZone utc() { return *named("UTC"); }

  const std::string& identifier() const { return identifier_; }
  // Offset from GMT at the moment, daylight saving included.
  int secondsFromGMT(Date at) const;

 private:
  explicit TimeZone(std::string id) : identifier_(std::move(id)) {}
  std::string identifier_;
};

class Locale {
 public:
  // "es_ES", "pt-BR", "fr_FR.UTF-8", "en_US@calendar=gregorian": the encoding and modifiers
  // are dropped. An empty or unusable identifier gives the locale without a language.
  static Locale named(std::string_view identifier);
  // The locale of `identifier`, in ICU's spelling (en-us gives en_US), when ICU has data for
  // its language and knows its region; nothing for "klingon", "xx_YY", "C" or "".
  static std::optional<Locale> known(std::string_view identifier);

  const std::string& identifier() const { return identifier_; }
  // "es" for es_ES; nothing when the locale names no language.
  std::optional<std::string> languageCode() const;

 private:
  explicit Locale(std::string id) : identifier_(std::move(id)) {}
  std::string identifier_;
};

// The Gregorian calendar in a time zone, with "today" taken from a clock.
class Calendar {
 public:
  Calendar(TimeZone zone, const Clock& clock) : zone_(std::move(zone)), clock_(&clock) {}

  const TimeZone& timeZone() const { return zone_; }
  Date now() const { return clock_->now(); }

  // The first moment of the local day that holds `date`.
  Date startOfDay(Date date) const;
  // The same local time `days` calendar days later (earlier for negative), not days * 86400 s.
  Date addingDays(Date date, int days) const;
  // The local hour, 0 to 23.
  int hour(Date date) const;
  bool isDate(Date a, Date inSameDayAs) const;
  bool isDateInToday(Date date) const { return isDate(date, now()); }
  bool isDateInYesterday(Date date) const;
  // The moment of the local day of `date` at hour:00:00. When that time does not exist (a
  // daylight-saving gap) the next existing time; when it happens twice, the first.
  Date bySettingHour(int hour, Date date) const;

 private:
  TimeZone zone_;
  const Clock* clock_;
};

// Formats a date with a Unicode date pattern ("yyyy-MM-dd", "dd 'de' MMMM, yyyy", "E") in the
// locale and the time zone, Gregorian calendar. A locale without a language takes English
// month and weekday names.
std::string formatDate(Date date, std::string_view pattern, const Locale& locale,
                       const TimeZone& zone);

// Title case: the first letter of each word upper case, the rest lower case, by the locale's
// rules ("lun." -> "Lun.").
std::string capitalized(std::string_view text, const Locale& locale);
// The number of user-perceived characters (grapheme clusters).
size_t graphemeCount(std::string_view text);
// The first `n` user-perceived characters.
std::string graphemePrefix(std::string_view text, size_t n);

}  // namespace foundation
