// Text measurement for the layout engine: how large a text is for a given width and height
// limit. Injected so that layout tests get golden numbers from a fixed-advance measurer while
// widgets get real Pango metrics (pango_text.h). A measurer is used by one layout at a time;
// it is not safe to share between threads.
#pragma once

#include <string>
#include <string_view>

#include "swiftui/geometry.h"
#include "swiftui/style.h"

namespace swiftui {

struct TextStyle {
  Font font = {};
  double tracking = 0;  // extra space after every character, in points
  TextAlignment alignment = TextAlignment::kLeading;
  bool operator==(const TextStyle&) const = default;
};

struct TextMeasurement {
  Size size = {};
  int lineCount = 0;
  bool truncated = false;  // lines were dropped (the last shown one ends in an ellipsis)
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Wraps at word boundaries (inside a word only when one alone is wider than `maxWidth`) and
  // keeps at most the lines that fit in `maxHeight`, but always the first. kInfinity for no
  // limit. The width is that of the longest line kept.
  virtual TextMeasurement measure(std::string_view text, const TextStyle& style, double maxWidth,
                                  double maxHeight) = 0;
};

// Every character (code point) advances size * advanceFactor + tracking; lines are
// size * lineHeightFactor high; spaces are break opportunities. Deterministic, for tests and
// golden layouts whose numbers can be worked out by hand.
class FixedAdvanceTextMeasurer : public TextMeasurer {
 public:
  explicit FixedAdvanceTextMeasurer(double advanceFactor = 0.5, double lineHeightFactor = 1.25)
      : advance_(advanceFactor), lineHeight_(lineHeightFactor) {}

  TextMeasurement measure(std::string_view text, const TextStyle& style, double maxWidth,
                          double maxHeight) override;

 private:
  double advance_;
  double lineHeight_;
};

}  // namespace swiftui
