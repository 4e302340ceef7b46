// The widget states the gallery draws: one row per state of a widget's decision tables, each
// saying which entry to draw (placeholder, snapshot or the first of a fresh timeline), at what
// local time of the gallery's day, and what the shared widget store holds first. The variants
// (appearance, language, phone) multiply every row. A widget that gains a state gains a row
// here and nothing else. Plain data; safe to read from any thread.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/date.h"
#include "foundation/user_defaults.h"

namespace simdevice::gallery {

// Every state lives on 2025-03-05 (a Wednesday) in this zone, so pictures never depend on the
// day they are drawn. The zone is an hour ahead of UTC on that day.
inline constexpr std::string_view kTimeZone = "Europe/Madrid";
inline constexpr std::string_view kDay = "2025-03-05";
inline constexpr std::string_view kUtcOffset = "+01:00";

enum class EntryChoice { kPlaceholder, kSnapshot, kTimeline };

struct LocalTime {
  int hour = 10;
  int minute = 30;
};

// The moment of `time` on the gallery's day, and `days` calendar days from it (none of them
// crosses a daylight-saving change).
foundation::Date galleryMoment(LocalTime time, int days = 0);

// What a state's store setup may depend on: the moment the picture is drawn and the device's
// language ("es", "en", "pt", "fr"), for texts that the app would publish in that language.
struct StoreContext {
  foundation::Date now;
  std::string language;
};

using StoreSetup = std::function<void(foundation::UserDefaults& store, const StoreContext& c)>;

struct State {
  std::string_view kind;   // widget kind
  std::string_view id;     // file names and anchors: "streak-broken"
  std::string_view title;  // "Broken"
  std::string_view note;   // what the state is, for the reader of the page
  EntryChoice entry = EntryChoice::kTimeline;
  LocalTime time;
  StoreSetup store;  // empty: the store holds nothing
};

// Every state, grouped by widget in bundle order.
std::span<const State> states();

struct Variant {
  std::string_view appearance;   // "light" | "dark"
  std::string_view locale;       // "es_ES", ...
  std::string_view device;       // a device profile name
  std::string_view deviceLabel;  // "small phone" | "large phone"
};

// Light and dark, es/en/pt/fr, a small and a large phone.
std::span<const Variant> variants();

// "streak-broken.es_ES.dark.iphone-se-3": the base name of a picture and its layout dump.
std::string pictureName(const State& state, const Variant& variant);

}  // namespace simdevice::gallery
