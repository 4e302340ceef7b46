/*
 * Draws a LayoutResult's commands onto a Cairo ARGB32 canvas and hands it to encodePng. png()
 * sizes the canvas from the layout size times the scale, prunes the picture cache to the layout's
 * pictures, clips to the continuous rounded rectangle, then plays each command in order.
 * kClipBegin and kClipEnd save and restore Cairo's state, so they must come in balanced pairs.
 * Pictures come from the catalogue's renditions at a scale of 1 to 3: large ones landing pixel for
 * pixel are painted in bands, and the rest are decoded once and kept in pictures_ across renders
 * until a layout stops drawing them.
 */
#include "swiftui/renderer.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <set>

#include "swiftui/font_library.h"
#include "swiftui/pango_text.h"
#include "swiftui/picture_bands.h"
#include "swiftui/png_writer.h"

namespace swiftui {
namespace {

// How far from the vertex a continuous corner starts.
double cornerExtent(double w, double h, double radius) {
  // Example: radius 22 gives 33.616, so a 170 by 170 widget's corner starts 33.616 points from
  // each vertex; the caps at half the sides keep the two curves on one edge from passing each
  // other.
  return std::min({radius * 1.528, w / 2, h / 2});
}

// A rounded rectangle whose corners ease into the straight edges (the platform's continuous
// corners) instead of meeting them at a circular arc's abrupt change of curvature: each corner
// starts 1.528 radii from the vertex and is one cubic with long handles.
void continuousRoundedRect(cairo_t* cr, double w, double h, double radius) {
  const double extent = cornerExtent(w, h, radius);
  // With extent 33.616 the handles are 22.52 long, reaching 0.67 of the way to the vertex.
  const double handle = extent * 0.67;  // from the curve's ends towards the vertex
  // The path starts just after the top-left corner and runs clockwise, each curve ending where the
  // next straight edge starts.
  cairo_new_path(cr);
  cairo_move_to(cr, extent, 0);
  cairo_line_to(cr, w - extent, 0);
  cairo_curve_to(cr, w - extent + handle, 0, w, extent - handle, w, extent);
  cairo_line_to(cr, w, h - extent);
  cairo_curve_to(cr, w, h - extent + handle, w - extent + handle, h, w - extent, h);
  cairo_line_to(cr, extent, h);
  cairo_curve_to(cr, extent - handle, h, 0, h - extent + handle, 0, h - extent);
  cairo_line_to(cr, 0, extent);
  cairo_curve_to(cr, 0, extent - handle, extent - handle, 0, extent, 0);
  cairo_close_path(cr);
}

void setColor(cairo_t* cr, const Color& c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.opacity);
}

}  // namespace

namespace renderError {

foundation::Error failed(std::string message) {
  return foundation::Error{kRenderErrorDomain, kRenderFailed, std::move(message)};
}

}  // namespace renderError

// Entries with a null surface are recorded misses and own nothing.
Renderer::~Renderer() {
  for (auto& [key, surface] : pictures_) {
    if (surface) cairo_surface_destroy(surface);
  }
}

cairo_surface_t* Renderer::picture(const std::string& name, int scale) {
  auto key = std::make_pair(name, scale);
  // A hit returns the cached surface, null for a rendition that was missing or failed to load; the
  // cache owns it, so callers never destroy it.
  if (auto it = pictures_.find(key); it != pictures_.end()) return it->second;
  cairo_surface_t* surface = nullptr;
  if (images_) {
    if (auto r = images_->rendition(name, scale)) {
      // On failure Cairo returns an error surface rather than null; it is destroyed here and the
      // miss stored as null.
      surface = cairo_image_surface_create_from_png(r->path.c_str());
      if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        surface = nullptr;
      }
    }
  }
  // Misses are cached too, so a missing picture is looked up once, until keepOnlyPicturesOf drops
  // it.
  pictures_.emplace(key, surface);
  return surface;
}

bool Renderer::paintLargePictureInBands(cairo_t* cr, const std::string& name, int scale,
                                        const Rect& frame, int firstCut, int lastCut) {
  const auto key = std::make_pair(name, scale);
  auto known = bandedPictures_.find(key);
  const bool checkedBefore = known != bandedPictures_.end();
  BandedPicture picture;
  if (checkedBefore) {
    picture = known->second;
  } else {
    if (!images_) return false;
    auto r = images_->rendition(name, scale);
    if (!r) return false;
    auto pixels = pngPixelSize(r->path);
    // Example: 510 by 510 pixels is 1,040,400 bytes decoded, above the 262,144-byte threshold; 200
    // by 200 is 160,000 and is drawn whole.
    if (!pixels || pixels->width * pixels->height * 4 < kBandedPictureBytes) return false;
    picture = {r->path, *pixels};
  }
  cairo_save(cr);
  cairo_translate(cr, frame.x, frame.y);
  // The matrix now combines png()'s canvas scale with this one: a 170-point frame at scale 3
  // holding a 510-pixel picture gives xx = 3 × 170 / 510 = 1.
  cairo_scale(cr, frame.width / picture.pixels.width, frame.height / picture.pixels.height);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Only where the picture's pixels land one for one on the canvas's: then a band is drawn
  // exactly as its rows of the whole picture would be.
  const bool pixelForPixel = m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 &&
                             m.x0 == std::floor(m.x0) && m.y0 == std::floor(m.y0);
  // m.y0 is the canvas row of the picture's top edge; subtracting it turns the canvas cut rows
  // into the picture's own rows.
  const int top = static_cast<int>(m.y0);
  const bool painted =
      pixelForPixel &&
      paintPngInBands(cr, picture.path, {.firstCut = firstCut - top, .lastCut = lastCut - top},
                      checkedBefore);
  cairo_restore(cr);
  // Remembered only after a first paint succeeds; when it does not, the caller falls back to the
  // decoded copy.
  if (painted && !checkedBefore) bandedPictures_.emplace(key, std::move(picture));
  return painted;
}

void Renderer::keepOnlyPicturesOf(const LayoutResult& layout, int scale) {
  // Keys carry this render's picture scale, so renditions of other scales are dropped even when
  // the same names are drawn.
  std::set<std::pair<std::string, int>> drawn;
  for (const DrawCommand& c : layout.commands) {
    if (c.kind == DrawCommand::Kind::kImage) drawn.emplace(c.image, scale);
  }
  for (auto it = pictures_.begin(); it != pictures_.end();) {
    if (drawn.count(it->first)) {
      ++it;
      continue;
    }
    // Dropped surfaces are destroyed here; bandedPictures_ is left as it is.
    if (it->second) cairo_surface_destroy(it->second);
    it = pictures_.erase(it);
  }
}

foundation::Result<std::string> Renderer::png(const LayoutResult& layout,
                                              const RenderOptions& options) {
  // Written as a negated comparison so that a NaN scale is rejected too.
  if (!(options.scale > 0)) return renderError::failed("scale must be positive");
  const int width = static_cast<int>(std::lround(layout.size.width * options.scale));
  const int height = static_cast<int>(std::lround(layout.size.height * options.scale));
  // Example: a 170 by 170 layout at scale 3 gives a 510 by 510 canvas.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    return renderError::failed("canvas size out of range");
  }
  // Pictures are drawn from the rendition made for the drawing scale.
  const int pictureScale = std::clamp(static_cast<int>(std::ceil(options.scale)), 1, 3);
  keepOnlyPicturesOf(layout, pictureScale);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  // From here coordinates are in layout points; the rounded clip below is never saved around, so
  // it stays in force for every command.
  cairo_scale(cr, options.scale, options.scale);
  if (options.cornerRadius > 0) {
    continuousRoundedRect(cr, layout.size.width, layout.size.height, options.cornerRadius);
    cairo_clip(cr);
  }

  // Canvas rows pictures may be cut into bands at: not where the rounded corners curve.
  int firstCut = 0, lastCut = height;
  if (options.cornerRadius > 0) {
    const double corner =
        cornerExtent(layout.size.width, layout.size.height, options.cornerRadius) * options.scale;
    // Example: a 170-point square at scale 3 with radius 22 has a corner of 100.848 rows, so cuts
    // may fall between rows 102 and 408 of the 510.
    firstCut = static_cast<int>(std::ceil(corner)) + 1;
    lastCut = static_cast<int>(std::floor(height - corner)) - 1;
  }

  // Uses the font library's font map when one was given, else the system fonts'; updating from the
  // canvas's context gives Pango its transform, so text is laid out at the drawing scale.
  PangoContext* pango = pango_font_map_create_context((fonts_ ? *fonts_ : systemFonts()).fontMap());
  pango_cairo_update_context(cr, pango);
  pango_text::configureContext(pango);

  for (const DrawCommand& c : layout.commands) {
    const Rect& f = c.frame;
    switch (c.kind) {
      case DrawCommand::Kind::kFill:
        setColor(cr, c.color);
        cairo_rectangle(cr, f.x, f.y, f.width, f.height);
        cairo_fill(cr);
        break;
      case DrawCommand::Kind::kImage: {
        if (f.width <= 0 || f.height <= 0) break;
        // A picture already decoded (or known missing) is drawn from memory: only the others are
        // looked up on disk, to see whether they go in bands.
        const bool decoded = pictures_.count({c.image, pictureScale}) > 0;
        if (!decoded && paintLargePictureInBands(cr, c.image, pictureScale, f, firstCut, lastCut)) {
          break;
        }
        cairo_surface_t* img = picture(c.image, pictureScale);
        if (!img) break;
        const int iw = cairo_image_surface_get_width(img);
        const int ih = cairo_image_surface_get_height(img);
        cairo_save(cr);
        cairo_translate(cr, f.x, f.y);
        // The picture is stretched to fill the frame exactly in both directions.
        cairo_scale(cr, f.width / iw, f.height / ih);
        cairo_set_source_surface(cr, img, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        // Padding repeats the edge pixels, so the filter does not blend transparency in along the
        // frame's border.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, iw, ih);
        cairo_fill(cr);
        cairo_restore(cr);
        break;
      }
      case DrawCommand::Kind::kText: {
        // The frame's width and height are the layout's limits; it is released right after
        // drawing.
        PangoLayout* text = pango_text::makeLayout(pango, c.text, c.style, f.width, f.height);
        setColor(cr, c.color);
        cairo_move_to(cr, f.x, f.y);
        pango_cairo_show_layout(cr, text);
        g_object_unref(text);
        break;
      }
      case DrawCommand::Kind::kClipBegin:
        // Saved here and restored at the matching kClipEnd, so nested clips intersect and each end
        // undoes only its own clip.
        cairo_save(cr);
        cairo_rectangle(cr, f.x, f.y, f.width, f.height);
        cairo_clip(cr);
        break;
      case DrawCommand::Kind::kClipEnd:
        cairo_restore(cr);
        break;
      case DrawCommand::Kind::kLink:
        break;  // hit regions only
    }
  }
  g_object_unref(pango);
  // The context goes before encoding; the canvas is destroyed afterwards whether encoding
  // succeeded or not.
  cairo_destroy(cr);

  foundation::Result<std::string> bytes = encodePng(surface);
  cairo_surface_destroy(surface);
  return bytes;
}

foundation::Result<void> Renderer::writePng(const LayoutResult& layout,
                                            const RenderOptions& options, const std::string& path) {
  auto bytes = png(layout, options);
  if (!bytes) return bytes.error();
  // Truncation replaces any earlier file; a stream that failed to open also fails the write below,
  // giving the same error.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()))) {
    return renderError::failed("cannot write " + path);
  }
  return {};
}

}  // namespace swiftui
