// Real text metrics and drawing with Pango over Cairo, for widget rendering, in the fonts of a
// FontLibrary (font_library.h): Inter plays the system font, and a custom font is drawn when a
// bundle registered it, else in the system font. Hinting is off so that sizes do not depend on
// the drawing scale. A measurer belongs to one thread at a time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "swiftui/text_measurer.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _cairo cairo_t;

namespace swiftui {

class FontLibrary;

// The Pango family list a font is drawn with, e.g. "Sentient Variable, Inter, sans-serif".
std::string pangoFamilyFor(const Font& font);

class PangoTextMeasurer : public TextMeasurer {
 public:
  // Measures in the fonts of `fonts` (the system font alone when none), which must outlive it.
  explicit PangoTextMeasurer(const FontLibrary* fonts = nullptr);
  ~PangoTextMeasurer() override;
  PangoTextMeasurer(const PangoTextMeasurer&) = delete;
  PangoTextMeasurer& operator=(const PangoTextMeasurer&) = delete;

  TextMeasurement measure(std::string_view text, const TextStyle& style, double maxWidth,
                          double maxHeight) override;

 private:
  PangoContext* context_;
  // Layouts ask the same text the same question several times; Pango shaping is the cost.
  using Key = std::tuple<std::string, double, int, std::string, double, int, double, double>;
  std::map<Key, TextMeasurement> cache_;
};

namespace pango_text {

// A layout of `text` in `style`, wrapped to `maxWidth` and cut with an ellipsis after the lines
// that fit in `maxHeight` (kInfinity for no limit). The caller unrefs it.
PangoLayout* makeLayout(PangoContext* context, std::string_view text, const TextStyle& style,
                        double maxWidth, double maxHeight);
// Sets the font options shared by measuring and drawing (no hinting, unrounded positions).
void configureContext(PangoContext* context);

}  // namespace pango_text
}  // namespace swiftui
