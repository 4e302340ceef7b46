/*
 * Turns semantic colours into concrete ones, formats colours as hex text and names font weights.
 */
#include "swiftui/style.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace swiftui {

Color Color::resolved(ColorScheme scheme) const {
  const bool dark = scheme == ColorScheme::kDark;
  switch (semantic) {
    case Semantic::kNone:
      return *this;
    case Semantic::kPrimary:
      // The opacity is kept and the result's semantic is kNone, so resolving it again returns it
      // unchanged.
      return dark ? Color::white(opacity) : Color::black(opacity);
    case Semantic::kSecondary:
      // The platform's secondary label: a cool grey at 60 %, lighter on dark backgrounds.
      return dark ? Color::sRGB(235 / 255.0, 235 / 255.0, 245 / 255.0, 0.6 * opacity)
                  : Color::sRGB(60 / 255.0, 60 / 255.0, 67 / 255.0, 0.6 * opacity);
  }
  return *this;
}

std::string Color::hexDescription() const {
  // Components are clamped to 0...1 and rounded: 0.5 gives 127.5, rounded to 128, printed '80'.
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  char buffer[16];
  // Opacity 0.999 also rounds to 255 and prints without an alpha pair.
  if (byte(opacity) == 255) {
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", byte(red), byte(green), byte(blue));
  } else {
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", byte(red), byte(green), byte(blue),
                  byte(opacity));
  }
  return buffer;
}

std::string_view weightName(FontWeight weight) {
  switch (weight) {
    case FontWeight::kUltraLight:
      return "ultraLight";
    case FontWeight::kThin:
      return "thin";
    case FontWeight::kLight:
      return "light";
    case FontWeight::kRegular:
      return "regular";
    case FontWeight::kMedium:
      return "medium";
    case FontWeight::kSemibold:
      return "semibold";
    case FontWeight::kBold:
      return "bold";
    case FontWeight::kHeavy:
      return "heavy";
    case FontWeight::kBlack:
      return "black";
  }
  // Reached for a FontWeight value outside the named ones, such as one cast from 450.
  return "regular";
}

}  // namespace swiftui
