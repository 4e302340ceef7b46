/*
 * Parses written durations into seconds and writes seconds back as text; durationText's output
 * ("1h30m", "0s") is itself text that parseDuration accepts.
 */
#include "duration.h"

#include <cctype>
#include <cmath>
#include <string>
#include <utility>

namespace timelineservice {

std::optional<double> parseDuration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double total = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // A run of digits must be followed by a unit letter, and a run longer than nine digits is
    // refused, so "90", "m5" and "-5s" all give nothing.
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

std::string durationText(double seconds) {
  // Rounds to whole seconds first, then takes units from the largest down, skipping any that do
  // not fit: 5400 gives 1h and leaves 1800, which gives 30m, so the text is "1h30m". Zero,
  // negative amounts and anything under half a second come back as "0s".
  auto whole = static_cast<long long>(std::llround(seconds));
  std::string text;
  for (auto [unit, size] : {std::pair{'d', 86400LL}, {'h', 3600LL}, {'m', 60LL}, {'s', 1LL}}) {
    if (whole >= size) {
      text += std::to_string(whole / size) + unit;
      whole %= size;
    }
  }
  return text.empty() ? "0s" : text;
}

}  // namespace timelineservice
