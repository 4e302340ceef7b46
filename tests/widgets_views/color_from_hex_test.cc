#include "widgets/common/color_from_hex.h"

#include <gtest/gtest.h>

namespace widgets {
namespace {

TEST(ColorFromHex, ComponentsByTrimmedLength) {
  static const struct {
    const char* text;
    HexColorComponents expected;
  } cases[] = {
      // Six digits: opaque RRGGBB; the number sign and blanks around it are trimmed.
      {"#C02121", {192, 33, 33, 255}},
      {"C02121", {192, 33, 33, 255}},
      {"  #d3810d\n", {211, 129, 13, 255}},
      // Three digits: each digit times 17.
      {"FFF", {255, 255, 255, 255}},
      {"#ABC", {170, 187, 204, 255}},
      // Eight digits: alpha first.
      {"80FF0000", {255, 0, 0, 128}},
      {"#00106694", {16, 102, 148, 0}},
      // Any other length: the almost transparent (1, 1, 0, 1).
      {"12345", {1, 1, 0, 1}},
      {"", {1, 1, 0, 1}},
      {"#", {1, 1, 0, 1}},
      {"C0212", {1, 1, 0, 1}},
      {"C021210", {1, 1, 0, 1}},
      // Characters inside the text stay, count towards the length and stop the scan.
      {"#C0#121", {0, 0, 0xC0, 255}},
      {"C0 121", {0, 0, 0xC0, 255}},
      // The "0x" prefix is scanned past but still counts as two characters of the length.
      {"0x106694", {16, 102, 148, 0}},
      {"0xABCD", {0, 0xAB, 0xCD, 255}},
      // Nothing scans: zero, read by the length.
      {"GGG", {0, 0, 0, 255}},
      {"XYZ123", {0, 0, 0, 255}},
      // Scanning stops at the first character that is not a hexadecimal digit.
      {"12G456", {0, 0, 0x12, 255}},
      // Letters of any script are kept; punctuation of any script is trimmed.
      {"\u00ABFFF\u00BB", {255, 255, 255, 255}},
      {"\u00C9FF", {0, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    HexColorComponents got = hexColorComponents(c.text);
    EXPECT_EQ(got.red, c.expected.red);
    EXPECT_EQ(got.green, c.expected.green);
    EXPECT_EQ(got.blue, c.expected.blue);
    EXPECT_EQ(got.alpha, c.expected.alpha);
  }
}

TEST(ColorFromHex, ComponentsBecomeFractionsOf255) {
  swiftui::Color red = colorFromHex("80FF0000");
  EXPECT_DOUBLE_EQ(red.red, 1.0);
  EXPECT_DOUBLE_EQ(red.green, 0.0);
  EXPECT_DOUBLE_EQ(red.opacity, 128 / 255.0);

  swiftui::Color odd = colorFromHex("12345");
  EXPECT_DOUBLE_EQ(odd.red, 1 / 255.0);
  EXPECT_DOUBLE_EQ(odd.green, 1 / 255.0);
  EXPECT_DOUBLE_EQ(odd.blue, 0.0);
  EXPECT_DOUBLE_EQ(odd.opacity, 1 / 255.0);

  EXPECT_EQ(colorFromHex("#C02121").hexDescription(), "#C02121");
  EXPECT_EQ(colorFromHex("FFF"), swiftui::Color::white());
}

}  // namespace
}  // namespace widgets
