#include "swiftui/png_writer.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "png_pixels.h"

namespace swiftui {
namespace {

using testing_png::straightRgba;

std::string cairosOwnPng(cairo_surface_t* surface) {
  std::string bytes;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  return bytes;
}

// A canvas whose rows mix clear, opaque and translucent pixels at shifting places, so that
// every position in a group of four meets every kind; `noise` makes it incompressible.
cairo_surface_t* mixedCanvas(int width, int height, bool noise) {
  static const uint8_t alphas[] = {255, 255, 0, 255, 1, 128, 255, 254, 0, 37, 255, 200, 255};
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t a = noise ? seed >> 24 : alphas[(x * 5 + y * 3) % std::size(alphas)];
      // Premultiplied: no channel above alpha.
      const uint32_t r = a ? ((seed >> 8) & 0xFF) % (a + 1) : 0;
      const uint32_t g = a ? (x * 37 + y) % (a + 1) : 0;
      const uint32_t b = a ? (seed & 0xFF) % (a + 1) : 0;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// The writer must give the pixels Cairo's own writer gives for the same canvas: colour divided
// by alpha with rounding, transparent pixels all zero, whatever the width (groups of four and
// the pixels left over) and however large the compressed data grows.
TEST(PngWriter, PixelsMatchCairosOwnWriter) {
  static const struct {
    int width, height;
    bool noise;
  } cases[] = {
      {1, 1, false},  {3, 2, false},   {4, 4, false},    {5, 3, false},
      {17, 9, false}, {64, 64, false}, {300, 300, true},  // compressed data past 256 KB
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    cairo_surface_t* s = mixedCanvas(c.width, c.height, c.noise);
    const std::vector<uint8_t> expected = straightRgba(cairosOwnPng(s));
    auto ours = encodePng(s);
    cairo_surface_destroy(s);
    ASSERT_TRUE(ours) << ours.error().localizedDescription;
    ASSERT_FALSE(expected.empty());
    int width = 0;
    const std::vector<uint8_t> got = straightRgba(*ours, &width);
    ASSERT_EQ(got.size(), expected.size()) << "libpng refused the file or read another size";
    EXPECT_EQ(width, c.width);
    EXPECT_TRUE(got == expected);
    if (c.noise) {
      EXPECT_GT(ours->size(), 256u * 1024);
    }
  }
}

TEST(PngWriter, RefusesWhatIsNotAnArgbCanvas) {
  cairo_surface_t* rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
  EXPECT_FALSE(encodePng(rgb));
  cairo_surface_destroy(rgb);
  cairo_surface_t* empty = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
  EXPECT_FALSE(encodePng(empty));
  cairo_surface_destroy(empty);
  cairo_surface_t* broken = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, 5);
  EXPECT_FALSE(encodePng(broken));
  cairo_surface_destroy(broken);
}

}  // namespace
}  // namespace swiftui
