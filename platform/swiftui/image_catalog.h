// Where the layout engine learns a picture's size and the renderer finds its pixels: the
// compiled asset catalogue of a bundle (PNG renditions name.png, name@2x.png, name@3x.png).
// Only PNG headers are read for sizes; no vector graphics at run time. Safe to share between
// threads (the size cache is locked).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "swiftui/geometry.h"

namespace swiftui {

class ImageCatalog {
 public:
  virtual ~ImageCatalog() = default;
  // The picture's size in points, nothing when the catalogue has no such picture.
  virtual std::optional<Size> pointSize(std::string_view name) = 0;
  // The PNG file to draw at `scale` (1, 2 or 3), and the scale it was made for (the nearest
  // rendition that exists).
  struct Rendition {
    std::string path = {};
    int scale = 1;
  };
  virtual std::optional<Rendition> rendition(std::string_view name, int scale) = 0;
};

// A catalogue over a locator such as Bundle::imagePath, or a folder of renditions.
class RenditionImageCatalog : public ImageCatalog {
 public:
  // (name, scale) -> path of the rendition at that scale, or nothing.
  using Locator = std::function<std::optional<std::string>(std::string_view name, int scale)>;
  explicit RenditionImageCatalog(Locator locator) : locator_(std::move(locator)) {}
  // Renditions in `folder`: name.png, name@2x.png, name@3x.png.
  static RenditionImageCatalog inFolder(std::string folder);

  std::optional<Size> pointSize(std::string_view name) override;
  std::optional<Rendition> rendition(std::string_view name, int scale) override;

 private:
  Locator locator_;
  std::mutex mu_;
  std::map<std::string, std::optional<Size>, std::less<>> sizes_;
};

// Width and height in pixels from a PNG file's header, nothing when it is not a PNG.
std::optional<Size> pngPixelSize(const std::string& path);

}  // namespace swiftui
