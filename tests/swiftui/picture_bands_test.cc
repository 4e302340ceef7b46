// Large pictures painted in bands of rows must come out exactly as the same picture decoded whole
// by Cairo, and files the band painter does not take must leave the canvas untouched.
#include "swiftui/picture_bands.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "swiftui/swiftui.h"

namespace swiftui {
namespace {
namespace fs = std::filesystem;

struct PngSpec {
  int width = 300;
  int height = 230;  // not a whole number of bands
  int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  int depth = 8;
  bool interlaced = false;
  bool gamma = false;
  bool transparentColor = false;
};

// Every pixel different from its neighbours, alpha at every level (RGBA), so that a row out of
// place, a band painted twice or a wrong premultiplication changes the result.
uint8_t channel(int x, int y, int c) {
  return static_cast<uint8_t>((x * (7 + c) + y * (13 - c)) ^ (y * 3));
}

void writePng(const fs::path& path, const PngSpec& spec) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colorType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(256);
  for (int i = 0; i < 256; ++i) {
    palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i),
                  static_cast<png_byte>(i / 2)};
  }
  if (spec.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), 256);
  if (spec.gamma) png_set_gAMA(png, info, 1.0 / 1.8);
  png_color_16 transparent{};
  if (spec.transparentColor) png_set_tRNS(png, info, nullptr, 0, &transparent);
  png_write_info(png, info);
  const int channels = spec.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                       : spec.colorType == PNG_COLOR_TYPE_RGB     ? 3
                                                                  : 1;
  const int bytes = spec.depth / 8;
  std::vector<std::vector<png_byte>> rows(spec.height,
                                          std::vector<png_byte>(spec.width * channels * bytes));
  std::vector<png_bytep> pointers;
  for (int y = 0; y < spec.height; ++y) {
    for (int x = 0; x < spec.width; ++x) {
      for (int c = 0; c < channels * bytes; ++c)
        rows[y][(x * channels) * bytes + c] = channel(x, y, c);
    }
    pointers.push_back(rows[y].data());
  }
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// A canvas with a known colour, painted through `paint`; its pixels afterwards.
template <typename Paint>
std::vector<uint32_t> canvasAfter(int width, int height, Paint paint) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0.2, 0.4, 0.6, 0.8);
  cairo_paint(cr);
  paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  std::vector<uint32_t> pixels;
  const unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < height; ++y) {
    const auto* row =
        reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s));
    pixels.insert(pixels.end(), row, row + width);
  }
  cairo_surface_destroy(s);
  return pixels;
}

// A clip like a widget's: straight sides and round corners in rows 5-45 and 205-245.
void roundedClip(cairo_t* cr) {
  const double r = 40, x0 = 10, y0 = 5, x1 = 310, y1 = 245;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - r, y0 + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
  cairo_arc(cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_clip(cr);
}

TEST(PictureBands, PaintsWhatCairoDecodingTheWholePictureWouldThroughTheClip) {
  testsupport::TempDir temp;
  // The picture sits at (7, 11): its rows 35 to 193 are where the clip's sides are straight.
  const BandCuts outsideTheCorners = {.firstCut = 35, .lastCut = 193};
  struct Case {
    const char* what;
    int colorType;
    int bandRows;
  } cases[] = {
      {"opaque RGB", PNG_COLOR_TYPE_RGB, 32},
      {"translucent RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 32},
      {"one row a band", PNG_COLOR_TYPE_RGB_ALPHA, 1},
      {"three rows a band", PNG_COLOR_TYPE_RGB, 3},
      {"one band for all", PNG_COLOR_TYPE_RGB_ALPHA, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = temp / "picture.png";
    writePng(file, {.colorType = c.colorType});
    auto banded = canvasAfter(320, 250, [&](cairo_t* cr) {
      roundedClip(cr);
      cairo_translate(cr, 7, 11);
      BandCuts cuts = outsideTheCorners;
      cuts.rows = c.bandRows;
      EXPECT_TRUE(paintPngInBands(cr, file.string(), cuts));
    });
    auto whole = canvasAfter(320, 250, [&](cairo_t* cr) {
      roundedClip(cr);
      cairo_translate(cr, 7, 11);
      cairo_surface_t* img = cairo_image_surface_create_from_png(file.c_str());
      cairo_set_source_surface(cr, img, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_rectangle(cr, 0, 0, 300, 230);
      cairo_fill(cr);
      cairo_surface_destroy(img);
    });
    EXPECT_TRUE(banded == whole);
  }
}

TEST(PictureBands, FilesItDoesNotTakeLeaveTheCanvasAsItWas) {
  testsupport::TempDir temp;
  struct Case {
    const char* what;
    PngSpec spec;
  } cases[] = {
      {"interlaced", {.interlaced = true}},
      {"palette", {.colorType = PNG_COLOR_TYPE_PALETTE}},
      {"gray", {.colorType = PNG_COLOR_TYPE_GRAY}},
      {"16 bits a channel", {.depth = 16}},
      {"gamma chunk", {.gamma = true}},
      {"transparent colour", {.colorType = PNG_COLOR_TYPE_RGB, .transparentColor = true}},
  };
  const auto untouched = canvasAfter(320, 250, [](cairo_t*) {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = temp / "picture.png";
    writePng(file, c.spec);
    EXPECT_EQ(canvasAfter(320, 250,
                          [&](cairo_t* cr) { EXPECT_FALSE(paintPngInBands(cr, file.string())); }),
              untouched);
  }
  // Damaged files: cut short in its pixel data, not a PNG, absent.
  writePng(temp / "whole.png", {});
  std::string bytes;
  {
    std::ifstream in(temp / "whole.png", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(temp / "cut.png", std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);
  std::ofstream(temp / "text.png", std::ios::binary) << "not a picture";
  for (const char* name : {"cut.png", "text.png", "absent.png"}) {
    SCOPED_TRACE(name);
    const std::string file = temp / name;
    EXPECT_EQ(canvasAfter(320, 250, [&](cairo_t* cr) { EXPECT_FALSE(paintPngInBands(cr, file)); }),
              untouched);
  }
}

// Through the renderer: a widget-sized picture at 3x (its @3x rendition lands pixel for pixel)
// draws the same PNG whether it is painted in bands or, as an interlaced twin with the same
// pixels, decoded whole; a damaged large picture draws nothing, as before.
TEST(PictureBands, RendererDrawsLargePicturesAsWhenDecodedWhole) {
  testsupport::TempDir temp;
  for (int colorType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
    SCOPED_TRACE(colorType);
    writePng(temp / "banded@3x.png", {.width = 510, .height = 240, .colorType = colorType});
    writePng(temp / "whole@3x.png",
             {.width = 510, .height = 240, .colorType = colorType, .interlaced = true});
    RenditionImageCatalog images = RenditionImageCatalog::inFolder(temp.path());
    LayoutServices services{nullptr, &images, {}};
    auto draw = [&](const char* name) {
      LayoutResult laid = layout(Image(name).resizable().frame(170, 80).padding(10),
                                 {{190, 100}, ColorScheme::kLight, {}}, services);
      auto png = Renderer(&images).png(laid, {.scale = 3});
      EXPECT_TRUE(png);
      return png ? *png : std::string();
    };
    const std::string banded = draw("banded");
    EXPECT_FALSE(banded.empty());
    EXPECT_TRUE(banded == draw("whole"));
  }
  std::ofstream(temp / "cut@3x.png", std::ios::binary) << [&] {
    std::ifstream in(temp / "banded@3x.png", std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    return bytes.substr(0, bytes.size() / 2);
  }();
  RenditionImageCatalog images = RenditionImageCatalog::inFolder(temp.path());
  LayoutServices services{nullptr, &images, {}};
  auto drawn = [&](const char* name) {
    LayoutResult laid = layout(Image(name).resizable().frame(170, 80).padding(10),
                               {{190, 100}, ColorScheme::kLight, {}}, services);
    return Renderer(&images).png(laid, {.scale = 3});
  };
  auto cut = drawn("cut");
  auto absent = drawn("absent");
  ASSERT_TRUE(cut);
  ASSERT_TRUE(absent);
  EXPECT_TRUE(*cut == *absent);
}

}  // namespace
}  // namespace swiftui
