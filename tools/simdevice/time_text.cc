/*
 * Turns a written duration such as "1d12h" into seconds by summing each run of digits times the
 * value of the unit letter after it: 86400 + 12 × 3600 = 129600.
 */
#include "time_text.h"

#include <cctype>

namespace simdevice {

std::optional<double> parseDuration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double total = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // A missing number (a leading unit or a '-'), a number with no unit after it ("90"), or more
    // than nine digits gives nothing; nine digits keep each amount below 10^9 and exact in a
    // double.
    if (i == start || i == text.size() || i - start > 9) return std::nullopt;
    double amount = 0;
    for (size_t k = start; k < i; ++k) amount = amount * 10 + (text[k] - '0');
    switch (text[i++]) {
      case 's':
        total += amount;
        break;
      case 'm':
        total += amount * 60;
        break;
      case 'h':
        total += amount * 3600;
        break;
      case 'd':
        total += amount * 86400;
        break;
      default:
        return std::nullopt;
    }
  }
  return total;
}

}  // namespace simdevice
