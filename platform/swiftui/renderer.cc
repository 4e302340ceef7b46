#include "swiftui/renderer.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

#include "swiftui/font_library.h"
#include "swiftui/pango_text.h"

namespace swiftui {
namespace {

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A rounded rectangle whose corners ease into the straight edges (the platform's continuous
// corners) instead of meeting them at a circular arc's abrupt change of curvature: each corner
// starts 1.528 radii from the vertex and is one cubic with long handles.
void continuousRoundedRect(cairo_t* cr, double w, double h, double radius) {
  const double extent = std::min({radius * 1.528, w / 2, h / 2});
  const double handle = extent * 0.67;  // from the curve's ends towards the vertex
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

foundation::Error renderError(std::string message) {
  return foundation::Error{kRenderErrorDomain, 1, std::move(message)};
}

}  // namespace

Renderer::~Renderer() {
  for (auto& [key, surface] : pictures_) {
    if (surface) cairo_surface_destroy(surface);
  }
}

cairo_surface_t* Renderer::picture(const std::string& name, int scale) {
  auto key = std::make_pair(name, scale);
  if (auto it = pictures_.find(key); it != pictures_.end()) return it->second;
  cairo_surface_t* surface = nullptr;
  if (images_) {
    if (auto r = images_->rendition(name, scale)) {
      surface = cairo_image_surface_create_from_png(r->path.c_str());
      if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        surface = nullptr;
      }
    }
  }
  pictures_.emplace(key, surface);
  return surface;
}

void Renderer::keepOnlyPicturesOf(const LayoutResult& layout, int scale) {
  std::set<std::pair<std::string, int>> drawn;
  for (const DrawCommand& c : layout.commands) {
    if (c.kind == DrawCommand::Kind::kImage) drawn.emplace(c.image, scale);
  }
  for (auto it = pictures_.begin(); it != pictures_.end();) {
    if (drawn.count(it->first)) {
      ++it;
      continue;
    }
    if (it->second) cairo_surface_destroy(it->second);
    it = pictures_.erase(it);
  }
}

foundation::Result<std::string> Renderer::png(const LayoutResult& layout,
                                              const RenderOptions& options) {
  if (!(options.scale > 0)) return renderError("scale must be positive");
  const int width = static_cast<int>(std::lround(layout.size.width * options.scale));
  const int height = static_cast<int>(std::lround(layout.size.height * options.scale));
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    return renderError("canvas size out of range");
  }
  // Pictures are drawn from the rendition made for the drawing scale.
  const int pictureScale = std::clamp(static_cast<int>(std::ceil(options.scale)), 1, 3);
  keepOnlyPicturesOf(layout, pictureScale);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, options.scale, options.scale);
  if (options.cornerRadius > 0) {
    continuousRoundedRect(cr, layout.size.width, layout.size.height, options.cornerRadius);
    cairo_clip(cr);
  }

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
        cairo_surface_t* img = picture(c.image, pictureScale);
        if (!img || f.width <= 0 || f.height <= 0) break;
        const int iw = cairo_image_surface_get_width(img);
        const int ih = cairo_image_surface_get_height(img);
        cairo_save(cr);
        cairo_translate(cr, f.x, f.y);
        cairo_scale(cr, f.width / iw, f.height / ih);
        cairo_set_source_surface(cr, img, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, iw, ih);
        cairo_fill(cr);
        cairo_restore(cr);
        break;
      }
      case DrawCommand::Kind::kText: {
        PangoLayout* text = pango_text::makeLayout(pango, c.text, c.style, f.width, f.height);
        setColor(cr, c.color);
        cairo_move_to(cr, f.x, f.y);
        pango_cairo_show_layout(cr, text);
        g_object_unref(text);
        break;
      }
      case DrawCommand::Kind::kClipBegin:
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
  cairo_destroy(cr);

  std::string bytes;
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendToString, &bytes);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    return renderError(std::string("PNG encoding failed: ") + cairo_status_to_string(status));
  }
  return bytes;
}

foundation::Result<bool> Renderer::writePng(const LayoutResult& layout,
                                            const RenderOptions& options, const std::string& path) {
  auto bytes = png(layout, options);
  if (!bytes) return bytes.error();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()))) {
    return renderError("cannot write " + path);
  }
  return true;
}

std::string encodeBlankPng(int widthPixels, int heightPixels) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, widthPixels, heightPixels);
  std::string bytes;
  cairo_surface_write_to_png_stream(surface, appendToString, &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

}  // namespace swiftui
