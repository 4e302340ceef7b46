// What a PNG holds, read back by libpng for tests of the PNGs the renderer writes.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace swiftui::testing_png {

// The straight (not premultiplied) RGBA bytes of a PNG as libpng reads them (it checks every
// chunk's CRC), or nothing when it refuses the file. `width`, when given, receives its width.
inline std::vector<uint8_t> straightRgba(const std::string& png, int* width = nullptr) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  if (width) *width = static_cast<int>(image.width);
  return pixels;
}

}  // namespace swiftui::testing_png
