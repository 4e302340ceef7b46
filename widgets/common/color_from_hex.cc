#include "widgets/common/color_from_hex.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>

#include "foundation/calendar.h"

namespace widgets {
namespace {

// Letters, marks and numbers of every script count as alphanumeric, as the platform's
// character set of that name does; anything else (blanks, "#", punctuation) is trimmed.
bool isAlphanumeric(UChar32 c) {
  const int32_t mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
  return (U_GET_GC_MASK(c) & mask) != 0;
}

std::string_view trimmedToAlphanumerics(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());

  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c >= 0 && isAlphanumeric(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (c >= 0 && isAlphanumeric(c)) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A hexadecimal scanner's reading of the text's start; saturates instead of wrapping, though
// only texts of 3, 6 or 8 characters (which cannot overflow) are ever read further.
uint64_t scanHex(std::string_view text) {
  size_t i = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      hexDigit(text[2]) >= 0) {
    i = 2;
  }
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) break;
    if (value > (UINT64_MAX >> 4)) return UINT64_MAX;
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  return value;
}

uint8_t byte(uint64_t v) { return static_cast<uint8_t>(v & 255); }

}  // namespace

HexColorComponents hexColorComponents(std::string_view text) {
  const std::string_view hex = trimmedToAlphanumerics(text);
  const uint64_t v = scanHex(hex);
  switch (foundation::graphemeCount(hex)) {
    case 3:
      return {byte((v >> 8) * 17), byte(((v >> 4) & 15) * 17), byte((v & 15) * 17), 255};
    case 6:
      return {byte(v >> 16), byte(v >> 8), byte(v), 255};
    case 8:
      return {byte(v >> 16), byte(v >> 8), byte(v), byte(v >> 24)};
    default:
      return {1, 1, 0, 1};
  }
}

swiftui::Color colorFromHex(std::string_view text) {
  const HexColorComponents c = hexColorComponents(text);
  return swiftui::Color::sRGB(c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

}  // namespace widgets
