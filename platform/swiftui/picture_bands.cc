#include "swiftui/picture_bands.h"

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace swiftui {
namespace {

// One reading of a PNG file. Everything it holds is released by its destructor, which runs in
// the caller of the function that calls setjmp: libpng's long jump never skips it.
struct PngReading {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  unsigned char* band = nullptr;
  std::vector<int> edges;  // rows where bands end
  bool warned = false;

  ~PngReading() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (file) std::fclose(file);
    std::free(band);
  }
};

// Cairo's reader refuses a picture libpng warns about; so does this one.
void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp png, png_const_charp) {
  static_cast<PngReading*>(png_get_error_ptr(png))->warned = true;
}

// Cairo's premultiplication, rounding as its PNG reader does.
inline uint8_t multiplyAlpha(unsigned alpha, unsigned color) {
  const unsigned t = alpha * color + 0x80;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// RGBA (or RGB with a filler byte) to Cairo's native-endian premultiplied ARGB, in place.
void toCairoPixels(unsigned char* row, png_uint_32 width, bool hasAlpha) {
  for (png_uint_32 x = 0; x < width; ++x) {
    unsigned char* p = row + 4 * x;
    unsigned r = p[0], g = p[1], b = p[2];
    const unsigned a = hasAlpha ? p[3] : 0xff;
    if (a == 0) {
      r = g = b = 0;
    } else if (a != 0xff) {
      r = multiplyAlpha(a, r);
      g = multiplyAlpha(a, g);
      b = multiplyAlpha(a, b);
    }
    const uint32_t pixel = (uint32_t{a} << 24) | (r << 16) | (g << 8) | b;
    std::memcpy(p, &pixel, sizeof pixel);
  }
}

struct Band {
  int firstRow;
  int rows;
  unsigned char* data;
  int width;
  int stride;
  bool hasAlpha;
};
using BandSink = void (*)(void* context, const Band& band);

// Rows at which one band ends and the next starts.
std::vector<int> bandEdges(int height, const BandCuts& cuts) {
  std::vector<int> edges;
  for (int at = std::max(cuts.rows, cuts.firstCut); at < height && at <= cuts.lastCut;
       at += cuts.rows) {
    edges.push_back(at);
  }
  edges.push_back(height);
  return edges;
}

// Decodes `reading`'s file in the bands `cuts` allows, handing each to `sink` (none: the file
// is only checked). False for a file Cairo's reader would refuse or decode otherwise. Nothing
// here may need destroying: libpng's errors jump back to the setjmp below.
bool readInBands(PngReading& reading, const BandCuts& cuts, BandSink sink, void* context) {
  png_structp png = reading.png;
  png_infop info = reading.info;
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, reading.file);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  constexpr png_uint_32 kChangesPixels =
      PNG_INFO_PLTE | PNG_INFO_tRNS | PNG_INFO_gAMA | PNG_INFO_sRGB | PNG_INFO_iCCP | PNG_INFO_cHRM;
  if (reading.warned || depth != 8 || interlace != PNG_INTERLACE_NONE ||
      (colorType != PNG_COLOR_TYPE_RGB && colorType != PNG_COLOR_TYPE_RGBA) ||
      png_get_valid(png, info, kChangesPixels) != 0 || width > 16384 || height > 16384) {
    return false;
  }
  const bool hasAlpha = colorType == PNG_COLOR_TYPE_RGBA;
  // Painting follows a reading that checked the whole file. The chunks' CRCs still catch a
  // file changed since; zlib's checksum over every decoded byte, a third of the decoding time
  // of a flat background, would only say again what the check said.
  if (sink) png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width));
  if (stride < 0 || png_get_rowbytes(png, info) != width * 4) return false;
  reading.edges = bandEdges(static_cast<int>(height), cuts);
  int tallest = 0;
  for (int i = 0, from = 0; i < static_cast<int>(reading.edges.size()); from = reading.edges[i++]) {
    tallest = std::max(tallest, reading.edges[i] - from);
  }
  std::free(reading.band);
  reading.band = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(stride) * tallest));
  if (!reading.band) return false;
  int y = 0;
  for (int edge : reading.edges) {
    const int rows = edge - y;
    for (int r = 0; r < rows; ++r) {
      unsigned char* row = reading.band + static_cast<size_t>(r) * stride;
      png_read_row(png, row, nullptr);
      if (sink) toCairoPixels(row, width, hasAlpha);
    }
    if (reading.warned) return false;
    if (sink) {
      sink(context, Band{y, rows, reading.band, static_cast<int>(width), stride, hasAlpha});
    }
    y = edge;
  }
  png_read_end(png, info);
  return !reading.warned;
}

bool readFile(const std::string& path, const BandCuts& cuts, BandSink sink, void* context) {
  PngReading reading;
  reading.file = std::fopen(path.c_str(), "rb");
  if (!reading.file) return false;
  reading.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, onError, onWarning);
  if (!reading.png) return false;
  reading.info = png_create_info_struct(reading.png);
  if (!reading.info) return false;
  return readInBands(reading, cuts, sink, context);
}

void paintBand(void* context, const Band& band) {
  auto* cr = static_cast<cairo_t*>(context);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      band.data, band.hasAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, band.width, band.rows,
      band.stride);
  cairo_set_source_surface(cr, surface, 0, band.firstRow);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_rectangle(cr, 0, band.firstRow, band.width, band.rows);
  cairo_fill(cr);
  // The band's rows are overwritten by the next: nothing may keep pointing at them.
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

}  // namespace

bool paintPngInBands(cairo_t* cr, const std::string& path, const BandCuts& cuts,
                     bool checkedBefore) {
  if (cuts.rows <= 0) return false;
  // A first reading checks the whole file, so that a damaged one paints nothing, as a picture
  // Cairo's reader refuses; the second paints it.
  if (!checkedBefore && !readFile(path, cuts, nullptr, nullptr)) return false;
  return readFile(path, cuts, paintBand, cr);
}

}  // namespace swiftui
