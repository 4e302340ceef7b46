// The widget states the gallery draws, as the product gives them (product_preview.h: each says
// which entry to draw, at what local time of the gallery's day, and what the shared widget
// store holds first), and the variants (appearance, language, phone) that multiply every one.
// Plain data; safe to read from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "device_runtime/product_preview.h"

namespace simdevice::gallery {

using preview::EntryChoice;
using preview::galleryMoment;
using preview::LocalTime;
using State = preview::GalleryState;

inline constexpr std::string_view kTimeZone = preview::kGalleryTimeZone;
inline constexpr std::string_view kDay = preview::kGalleryDay;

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

// "STATE.es_ES.dark.iphone-se-3": the base name of a picture and its layout dump.
std::string pictureName(const State& state, const Variant& variant);

}  // namespace simdevice::gallery
