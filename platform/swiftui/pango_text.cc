/*
 * Measures text with Pango for layout. makeLayout turns a TextStyle and optional width and height
 * limits into a wrapped, ellipsized PangoLayout. measure reads that layout's logical extents, line
 * count and ellipsis state, then caches the answer by text, style fields and limits. Each measurer
 * owns one Pango context, made from the font library's font map and set up through
 * configureContext, the same setup drawing uses, so measured sizes match drawn ones.
 */
#include "swiftui/pango_text.h"

#include <pango/pangocairo.h>

#include <cmath>

#include "swiftui/font_library.h"

namespace swiftui {

// Pango falls back along the list when a family is not registered: a font named "X" becomes "X,
// Inter, sans-serif".
std::string pangoFamilyFor(const Font& font) {
  if (font.kind == Font::Kind::kSystem) return "Inter, sans-serif";
  return font.name + ", Inter, sans-serif";
}

namespace pango_text {

void configureContext(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
}

PangoLayout* makeLayout(PangoContext* context, std::string_view text, const TextStyle& style,
                        double maxWidth, double maxHeight) {
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));

  PangoFontDescription* desc = pango_font_description_new();
  const std::string family = pangoFamilyFor(style.font);
  pango_font_description_set_family(desc, family.c_str());
  // Absolute size is in device units rather than points, scaled to Pango units: size 17 becomes 17
  // * 1024 = 17408.
  pango_font_description_set_absolute_size(desc, style.font.size * PANGO_SCALE);
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(style.font.weight));
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);

  if (style.tracking != 0) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(
                                      static_cast<int>(std::lround(style.tracking * PANGO_SCALE))));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }

  switch (style.alignment) {
    case TextAlignment::kLeading:
      pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
      break;
    case TextAlignment::kCenter:
      pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
      break;
    case TextAlignment::kTrailing:
      pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
      break;
  }

  // An infinite width leaves the layout unwrapped; word-char wrapping breaks inside a word only
  // when that word alone is too wide.
  if (std::isfinite(maxWidth)) {
    // One Pango unit of slack: a width measured from these extents must hold the same lines.
    pango_layout_set_width(layout, static_cast<int>(std::ceil(maxWidth * PANGO_SCALE)) + 1);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  if (std::isfinite(maxHeight)) {
    // With end ellipsizing, lines past this height are dropped and the last kept line ends in an
    // ellipsis.
    pango_layout_set_height(layout, static_cast<int>(std::ceil(maxHeight * PANGO_SCALE)) + 1);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  return layout;
}

}  // namespace pango_text

PangoTextMeasurer::PangoTextMeasurer(const FontLibrary* fonts)
    : context_(pango_font_map_create_context((fonts ? *fonts : systemFonts()).fontMap())) {
  pango_text::configureContext(context_);
}

PangoTextMeasurer::~PangoTextMeasurer() { g_object_unref(context_); }

TextMeasurement PangoTextMeasurer::measure(std::string_view text, const TextStyle& style,
                                           double maxWidth, double maxHeight) {
  Key key{std::string(text), style.font.size, static_cast<int>(style.font.weight),
          style.font.name,   style.tracking,  static_cast<int>(style.alignment),
          maxWidth,          maxHeight};
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;

  PangoLayout* layout = pango_text::makeLayout(context_, text, style, maxWidth, maxHeight);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  TextMeasurement m;
  m.size = {static_cast<double>(logical.width) / PANGO_SCALE,
            static_cast<double>(logical.height) / PANGO_SCALE};
  m.lineCount = pango_layout_get_line_count(layout);
  m.truncated = pango_layout_is_ellipsized(layout);
  // The one unit of slack can make the extents slightly wider than asked, so the reported width is
  // clamped to the limit.
  if (std::isfinite(maxWidth)) m.size.width = std::min(m.size.width, maxWidth);
  g_object_unref(layout);
  // Pango ellipsizes a cut paragraph but drops whole paragraphs after a line break silently.
  if (!m.truncated && std::isfinite(maxHeight)) {
    // The unlimited call has no finite height, so it never recurses again, and its result is
    // cached too. Three lines shown against five unlimited means truncated.
    m.truncated = m.lineCount < measure(text, style, maxWidth, kInfinity).lineCount;
  }
  cache_.emplace(std::move(key), m);
  return m;
}

}  // namespace swiftui
