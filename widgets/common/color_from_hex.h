// colorFromHex: the colour a widget view gets from a hexadecimal colour text such as "C02121",
// "#FFF" or "80FF0000" (alpha first). Used by the affirmation, check-in and mood diary views
// whenever they build their colours; a pure function, safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "swiftui/style.h"

namespace widgets {

// The 0...255 components colorFromHex decides on, before they become a colour.
struct HexColorComponents {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 255;
  bool operator==(const HexColorComponents&) const = default;
};

// Trims everything that is not a letter or a digit from both ends, scans the rest as a
// hexadecimal number (an optional "0x" first; 0 when nothing scans) and reads it by the length
// of the trimmed text: 3 digits RGB (each digit times 17), 6 digits RRGGBB, 8 digits AARRGGBB.
// Any other length gives the almost transparent (1, 1, 0, 1) of the original helper rather
// than failing, so that a bad text never stops a widget from drawing.
HexColorComponents hexColorComponents(std::string_view text);

// The sRGB colour of hexColorComponents(text), each component divided by 255.
swiftui::Color colorFromHex(std::string_view text);

}  // namespace widgets
