/*
 * Implements the fixed-advance measurer: text is split into space-separated words, each word's
 * width counted in code points, lines filled greedily, then cut to the height limit.
 */
#include "swiftui/text_measurer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace swiftui {
namespace {

// Code points of UTF-8 text (continuation bytes do not count).
size_t codePoints(std::string_view s) {
  // Example: 'héllo' is 6 bytes but 5 code points.
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Splits only at ' ': runs of spaces collapse, leading and trailing ones vanish, and tabs and
// newlines stay inside words.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

TextMeasurement FixedAdvanceTextMeasurer::measure(std::string_view text, const TextStyle& style,
                                                  double maxWidth, double maxHeight) {
  const double advance = style.font.size * advance_ + style.tracking;
  const double lineHeight = style.font.size * lineHeight_;
  // Greedy wrapping: words fill a line while they fit; a word wider than a whole line is split
  // between characters.
  std::vector<size_t> lines;  // characters per line, spaces between words included
  size_t current = 0;
  for (std::string_view word : words(text)) {
    size_t n = codePoints(word);
    const size_t withSpace = current == 0 ? n : current + 1 + n;
    if (static_cast<double>(withSpace) * advance <= maxWidth) {
      current = withSpace;
      continue;
    }
    if (current > 0) lines.push_back(current);
    current = 0;
    const size_t perLine = std::max<size_t>(1, static_cast<size_t>(std::floor(maxWidth / advance)));
    while (static_cast<double>(n) * advance > maxWidth && n > perLine) {
      lines.push_back(perLine);
      n -= perLine;
    }
    current = n;
  }
  // Empty or all-space text still yields one line of zero width.
  if (current > 0 || lines.empty()) lines.push_back(current);

  TextMeasurement m;
  size_t kept = lines.size();
  if (!std::isinf(maxHeight)) {
    // The epsilon keeps an exact quotient such as 25 / 12.5 from flooring to 1; maxHeight 30 keeps
    // 2 of the example's 3 lines, 40 wide and 25 high, truncated.
    const size_t fit = static_cast<size_t>(std::floor(maxHeight / lineHeight + 1e-9));
    kept = std::clamp<size_t>(fit, 1, lines.size());
  }
  m.truncated = kept < lines.size();
  m.lineCount = static_cast<int>(kept);
  size_t widest = *std::max_element(lines.begin(), lines.begin() + static_cast<long>(kept));
  m.size = {static_cast<double>(widest) * advance, static_cast<double>(kept) * lineHeight};
  // A kept line is wider than maxWidth only when one character alone is; the cap applies only when
  // lines were dropped.
  if (m.truncated) m.size.width = std::min(maxWidth, m.size.width);
  return m;
}

}  // namespace swiftui
