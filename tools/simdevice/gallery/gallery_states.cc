/*
 * Supplies the gallery's states from the product preview and builds, once, the fixed list of
 * variants. There are four locales times two appearances times two phones, sixteen in all, ordered
 * by locale, then appearance, then small phone before large.
 */
#include "gallery/gallery_states.h"

#include <array>
#include <vector>

namespace simdevice::gallery {
namespace {

constexpr std::array<std::string_view, 4> kLocales = {"es_ES", "en_US", "pt_BR", "fr_FR"};

}  // namespace

std::span<const State> states() { return preview::productPreview().galleryStates; }

std::span<const Variant> variants() {
  // Built on the first call and kept in a static, so the returned span and the Variant pointers
  // that pictures hold stay valid for the program's life.
  static const std::vector<Variant> all = [] {
    std::vector<Variant> v;
    for (std::string_view locale : kLocales) {
      for (std::string_view appearance : {"light", "dark"}) {
        v.push_back({appearance, locale, "iphone-se-3", "small phone"});
        v.push_back({appearance, locale, "iphone-13-pro-max", "large phone"});
      }
    }
    return v;
  }();
  return all;
}

// A state with id streak gives "streak.fr_FR.light.iphone-13-pro-max".
std::string pictureName(const State& state, const Variant& variant) {
  return std::string(state.id) + "." + std::string(variant.locale) + "." +
         std::string(variant.appearance) + "." + std::string(variant.device);
}

}  // namespace simdevice::gallery
