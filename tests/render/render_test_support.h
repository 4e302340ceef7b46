// Reading the pictures and layout dumps that widget rendering writes: pixel sizes and pixels of
// a PNG, files in a folder, and the nodes of a dump. Shared by the render tests.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "support/files.h"
#include "support/layout_dump.h"

namespace render_test {

using testsupport::readFile;

inline std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// Width and height from the PNG's header; nothing when the file is not a PNG.
inline std::optional<PixelSize> pngSize(const std::string& path) {
  const std::string bytes = readFile(path);
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
  auto be32 = [&](size_t at) {
    return static_cast<int>(
        (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
        (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3])));
  };
  return PixelSize{be32(16), be32(20)};
}

// One pixel of a PNG as 0xAARRGGBB (premultiplied, as Cairo keeps it).
inline uint32_t pixelAt(const std::string& path, int x, int y) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  uint32_t pixel = 0;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    const unsigned char* row =
        cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    pixel = reinterpret_cast<const uint32_t*>(row)[x];
  }
  cairo_surface_destroy(s);
  return pixel;
}

using testsupport::forEachNode;
using testsupport::nodesOfKind;

}  // namespace render_test
