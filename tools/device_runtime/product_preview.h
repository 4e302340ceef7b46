// What the simulated device shows of the product it runs, as the product provides it: the
// widget states the gallery draws, the host app's publish buttons on the live page, and the
// examples in the simulator's help. The simulator names no widget, store key or app method of
// its own; it reads them here. The product's preview library defines productPreview(), as a
// port defines leveldb's Env::Default(): every program that shows the product links it (the
// CMake target `product_preview`). Built on first use; read-only after, from any thread.
#pragma once

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/date.h"
#include "foundation/user_defaults.h"

namespace simdevice::preview {

// ---- The gallery ----

// Every state lives on 2025-03-05 (a Wednesday) in this zone, so pictures never depend on the
// day they are drawn. The zone is an hour ahead of UTC on that day.
inline constexpr std::string_view kGalleryTimeZone = "Europe/Madrid";
inline constexpr std::string_view kGalleryDay = "2025-03-05";
inline constexpr std::string_view kGalleryUtcOffset = "+01:00";

enum class EntryChoice { kPlaceholder, kSnapshot, kTimeline };

struct LocalTime {
  int hour = 10;
  int minute = 30;
};

// The moment of `time` on the gallery's day, and `days` calendar days from it (none of them
// crosses a daylight-saving change).
inline foundation::Date galleryMoment(LocalTime time, int days = 0) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*sT%02d:%02d:00%.*s", int(kGalleryDay.size()),
                kGalleryDay.data(), time.hour, time.minute, int(kGalleryUtcOffset.size()),
                kGalleryUtcOffset.data());
  return foundation::parseIso8601(text)->addingSeconds(days * 86400.0);
}

// What a state's store setup may depend on: the moment the picture is drawn and the device's
// language ("es", "en", "pt", "fr"), for texts that the app would publish in that language.
struct StoreContext {
  foundation::Date now;
  std::string language;
};

// Writes a state's data into the product's store suite (ProductPreview::storeSuite), which the
// gallery has emptied first.
using StoreSetup = std::function<void(foundation::UserDefaults& store, const StoreContext& c)>;

// One state of a widget: which entry the gallery draws (placeholder, snapshot or the first of
// a fresh timeline), at what local time of the gallery's day, and what the store holds first.
struct GalleryState {
  std::string_view kind;   // widget kind
  std::string_view id;     // file names and anchors: unique, lower case and dashes
  std::string_view title;  // a few words
  std::string_view note;   // what the state is, for the reader of the page
  EntryChoice entry = EntryChoice::kTimeline;
  LocalTime time;
  StoreSetup store;  // empty: the store holds nothing
};

// ---- The live page's publish buttons ----
//
// A JSON array, one object per button, in the page's order:
//   {"id": ID, "label": TEXT, "method": METHOD, "args": TEMPLATE,
//    "fields": {NAME: {"type": "string" | "integer", "default": VALUE}, ...}}
// A press posts {"what": ID} to the page's API, which may also give each field a value of its
// type; the device then calls the app's module: METHOD(args). TEMPLATE is the JSON array of
// arguments, in which a string that is exactly "{NAME}" (a value or an object's key) stands for:
//   {FIELD}    the field's value, else its default;
//   {now}      the device clock, whole seconds since 1970;
//   {today}    the device's local day, "yyyy-MM-dd", in the device's time zone;
//   {today-N}  the local day N calendar days before it.
// Any other string is itself.

// ---- Examples in the simulator's help ----
// Text as a person types it after the step or command that shows it.
struct Examples {
  std::string_view kind;        // a widget kind
  std::string_view otherKind;   // another, where two examples read better apart
  std::string_view tap;         // "KIND X Y": a point on a link of a widget with a user
  std::string_view call;        // "METHOD ARG ...": a call of the app's module, ARGs as script
  std::string_view link;        // a link the app opens
  std::string_view entryField;  // "FIELD VALUE" of an entry of `kind`
  std::string_view picture;     // an approved picture's file, of `kind`
};

struct ProductPreview {
  // The user-defaults suite the widgets read, which the gallery's states write.
  std::string_view storeSuite;
  // Every state, grouped by widget in the order the extension declares its widgets.
  std::span<const GalleryState> galleryStates;
  // The publish buttons: the JSON table described above.
  std::string_view publishActions;
  Examples examples;
};

// Defined by the product's preview library.
const ProductPreview& productPreview();

}  // namespace simdevice::preview
