// Colours, fonts and the appearance for the view toolkit: what views carry in their environment
// and what the text measurer and the renderer read. Plain values; safe to copy between threads.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace swiftui {

enum class ColorScheme { kLight, kDark };

// An sRGB colour with opacity, components 0...1. The semantic colours (primary, secondary) are
// resolved against the environment's colour scheme when the view is laid out.
struct Color {
  enum class Semantic { kNone, kPrimary, kSecondary };

  double red = 0;
  double green = 0;
  double blue = 0;
  double opacity = 1;
  Semantic semantic = Semantic::kNone;

  static Color sRGB(double r, double g, double b, double opacity = 1) { return {r, g, b, opacity}; }
  static Color white(double opacity = 1) { return {1, 1, 1, opacity}; }
  static Color black(double opacity = 1) { return {0, 0, 0, opacity}; }
  static Color clear() { return {0, 0, 0, 0}; }
  // Label colours of the platform: near black / white, and a grey at 60 % for secondary text.
  static Color primary() { return {0, 0, 0, 1, Semantic::kPrimary}; }
  static Color secondary() { return {0, 0, 0, 1, Semantic::kSecondary}; }

  Color withOpacity(double o) const {
    Color c = *this;
    c.opacity = o;
    return c;
  }
  // The concrete colour for an appearance (semantic colours become plain sRGB).
  Color resolved(ColorScheme scheme) const;
  // "#RRGGBB" or "#RRGGBBAA" when not opaque, for layout dumps.
  std::string hexDescription() const;

  bool operator==(const Color&) const = default;
};

enum class FontWeight {
  kUltraLight = 100,
  kThin = 200,
  kLight = 300,
  kRegular = 400,
  kMedium = 500,
  kSemibold = 600,
  kBold = 700,
  kHeavy = 800,
  kBlack = 900,
};
std::string_view weightName(FontWeight weight);

// A font as the views name it. The text measurer and the renderer map the system font and
// named custom fonts to installed families (see pango_text.h).
struct Font {
  enum class Kind { kSystem, kCustom };

  Kind kind = Kind::kSystem;
  std::string name = {};  // custom fonts only, e.g. "Sentient Variable"
  double size = 17;
  FontWeight weight = FontWeight::kRegular;

  static Font system(double size, FontWeight weight = FontWeight::kRegular) {
    return {Kind::kSystem, {}, size, weight};
  }
  static Font custom(std::string name, double size) {
    return {Kind::kCustom, std::move(name), size, FontWeight::kRegular};
  }
  static Font body() { return system(17); }
  // The caption text style: system 12 regular.
  static Font caption() { return system(12); }

  bool operator==(const Font&) const = default;
};

enum class TextAlignment { kLeading, kCenter, kTrailing };

}  // namespace swiftui
