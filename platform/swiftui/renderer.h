// Draws a laid-out view (layout.h) into pixels with Cairo and Pango and encodes it as PNG, at
// 1x, 2x or 3x, cut to the rounded shape the home screen gives a widget. Pictures come from
// the catalogue's PNG renditions; nothing is rasterised from vector sources at run time. A
// Renderer keeps the decoded pictures of its last render for the next; use one per thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "foundation/error.h"
#include "swiftui/image_catalog.h"
#include "swiftui/layout.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace swiftui {

class FontLibrary;

// The corner radius of a home-screen widget, in points.
inline constexpr double kWidgetCornerRadius = 22;

// Pictures this large decoded (a widget's background at 2x or 3x) are painted in bands of rows
// where they land pixel for pixel: a decoded copy would double the canvas's memory.
inline constexpr double kBandedPictureBytes = 256 * 1024;

struct RenderOptions {
  double scale = 3;
  // The canvas is cut to a rounded rectangle with continuous (squircle-like) corners; 0 keeps
  // it square.
  double cornerRadius = kWidgetCornerRadius;
};

inline constexpr const char* kRenderErrorDomain = "SwiftUIRenderErrorDomain";
inline constexpr int kRenderFailed = 1;
namespace renderError {
foundation::Error failed(std::string message);  // a canvas it cannot make, a PNG it cannot write
}  // namespace renderError

class Renderer {
 public:
  // Draws text in the fonts of `fonts` (the system font alone when none), which must outlive it.
  explicit Renderer(ImageCatalog* images, const FontLibrary* fonts = nullptr)
      : images_(images), fonts_(fonts) {}
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The picture as PNG bytes.
  foundation::Result<std::string> png(const LayoutResult& layout, const RenderOptions& options);
  // The same, written to `path`.
  foundation::Result<void> writePng(const LayoutResult& layout, const RenderOptions& options,
                                    const std::string& path);

 private:
  cairo_surface_t* picture(const std::string& name, int scale);
  // Paints a picture of at least kBandedPictureBytes decoded that lands pixel for pixel on the
  // canvas in bands cut between canvas rows `firstCut` and `lastCut`, never holding it whole
  // (nor keeping it for the next render); false when it does not, and the picture is drawn
  // from its decoded copy. A picture once painted this way is remembered (its file, checked,
  // and its size): a later render reads its file once, to paint it.
  bool paintLargePictureInBands(cairo_t* cr, const std::string& name, int scale, const Rect& frame,
                                int firstCut, int lastCut);
  // Drops the decoded pictures `layout` does not draw, before its canvas is made: a process
  // that draws several widgets holds one widget's pictures at a time, and redrawing the same
  // widget decodes nothing again.
  void keepOnlyPicturesOf(const LayoutResult& layout, int scale);

  ImageCatalog* images_;
  const FontLibrary* fonts_;
  std::map<std::pair<std::string, int>, cairo_surface_t*> pictures_;
  struct BandedPicture {
    std::string path;
    Size pixels;
  };
  std::map<std::pair<std::string, int>, BandedPicture> bandedPictures_;
};

}  // namespace swiftui
