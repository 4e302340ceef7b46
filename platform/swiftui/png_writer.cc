#include "swiftui/png_writer.h"

#include <cairo.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "swiftui/renderer.h"

namespace swiftui {
namespace {

// Set for speed: a preview is written once, read once and thrown away. ISA-L's level 1 with
// its small buffer, no row filters: on the widgets' pictures at 3x it encodes five to six times
// faster than zlib's fastest level and the files come out within a few percent of zlib's (flat
// colours compress well either way); its larger buffer and level 2 gained nothing. The zlib
// stream it writes is the one a PNG's IDAT holds.
constexpr uint16_t kCompressionLevel = 1;
constexpr uint32_t kLevelBufferBytes = ISAL_DEF_LVL1_SMALL;
constexpr unsigned char kFilterNone = 0;

void putBigEndian32(unsigned char* at, uint32_t v) {
  at[0] = static_cast<unsigned char>(v >> 24);
  at[1] = static_cast<unsigned char>(v >> 16);
  at[2] = static_cast<unsigned char>(v >> 8);
  at[3] = static_cast<unsigned char>(v);
}

void appendBigEndian32(std::string& out, uint32_t v) {
  unsigned char b[4];
  putBigEndian32(b, v);
  out.append(reinterpret_cast<const char*>(b), 4);
}

// Ends the chunk whose length field starts at `start`: its length, then the CRC of its type and
// data.
void closeChunk(std::string& png, size_t start) {
  const size_t dataLength = png.size() - start - 8;
  putBigEndian32(reinterpret_cast<unsigned char*>(png.data() + start),
                 static_cast<uint32_t>(dataLength));
  const uLong crc =
      crc32_z(0, reinterpret_cast<const Bytef*>(png.data() + start + 4), dataLength + 4);
  appendBigEndian32(png, static_cast<uint32_t>(crc));
}

size_t openChunk(std::string& png, const char type[4]) {
  const size_t start = png.size();
  png.append(4, '\0');
  png.append(type, 4);
  return start;
}

// One premultiplied ARGB word as straight RGBA bytes, colour divided by alpha with rounding.
void unpremultiplyPixel(uint32_t p, unsigned char* out) {
  const uint32_t alpha = p >> 24;
  if (alpha == 0) {
    out[0] = out[1] = out[2] = out[3] = 0;
  } else if (alpha == 255) {
    out[0] = static_cast<unsigned char>(p >> 16);
    out[1] = static_cast<unsigned char>(p >> 8);
    out[2] = static_cast<unsigned char>(p);
    out[3] = 255;
  } else {
    out[0] = static_cast<unsigned char>((((p >> 16) & 0xff) * 255 + alpha / 2) / alpha);
    out[1] = static_cast<unsigned char>((((p >> 8) & 0xff) * 255 + alpha / 2) / alpha);
    out[2] = static_cast<unsigned char>(((p & 0xff) * 255 + alpha / 2) / alpha);
    out[3] = static_cast<unsigned char>(alpha);
  }
}

// One row of premultiplied ARGB words as straight RGBA bytes. Opaque pixels (nearly all of a
// widget) and transparent ones (all zero when premultiplied) only change byte order, four at a
// time where the processor has SSE2; a group holding a translucent pixel is divided pixel by pixel.
void unpremultiplyRow(const uint32_t* in, unsigned char* out, int width) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i alphaBits = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i alphaGreen = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
  const __m128i lowByte = _mm_set1_epi32(0xFF);
  const __m128i zero = _mm_setzero_si128();
  for (; x + 4 <= width; x += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    const __m128i alpha = _mm_and_si128(p, alphaBits);
    const __m128i clear = _mm_cmpeq_epi32(alpha, zero);
    const __m128i opaque = _mm_cmpeq_epi32(alpha, alphaBits);
    const __m128i red = _mm_and_si128(_mm_srli_epi32(p, 16), lowByte);
    const __m128i blue = _mm_slli_epi32(_mm_and_si128(p, lowByte), 16);
    const __m128i rgba = _mm_or_si128(_mm_and_si128(p, alphaGreen), _mm_or_si128(red, blue));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * static_cast<size_t>(x)),
                     _mm_andnot_si128(clear, rgba));
    if (_mm_movemask_epi8(_mm_or_si128(clear, opaque)) != 0xFFFF) {
      for (int i = x; i < x + 4; ++i) unpremultiplyPixel(in[i], out + 4 * static_cast<size_t>(i));
    }
  }
#endif
  for (; x < width; ++x) unpremultiplyPixel(in[x], out + 4 * static_cast<size_t>(x));
}

}  // namespace

foundation::Result<std::string> encodePng(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    return renderError::failed("PNG encoding failed");
  }
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  if (width <= 0 || height <= 0 || !pixels) return renderError::failed("PNG encoding failed");

  // The stream's state is some 80 KB: on the heap, not the drawing thread's stack.
  auto z = std::make_unique<isal_zstream>();
  std::vector<uint8_t> levelBuffer(kLevelBufferBytes);
  isal_deflate_init(z.get());
  z->level = kCompressionLevel;
  z->level_buf = levelBuffer.data();
  z->level_buf_size = kLevelBufferBytes;
  z->gzip_flag = IGZIP_ZLIB;

  std::string png("\x89PNG\r\n\x1a\n", 8);
  const size_t ihdr = openChunk(png, "IHDR");
  appendBigEndian32(png, static_cast<uint32_t>(width));
  appendBigEndian32(png, static_cast<uint32_t>(height));
  // 8 bits per channel, RGBA, deflate, per-row filter types, no interlace.
  png.append("\x08\x06\x00\x00\x00", 5);
  closeChunk(png, ihdr);
  const size_t idat = openChunk(png, "IDAT");

  const size_t rowBytes = static_cast<size_t>(width) * 4;
  std::vector<unsigned char> line(rowBytes + 1);  // the row's filter type, then its pixels
  line[0] = kFilterNone;
  // Deflate writes straight into the PNG's IDAT data, which grows by doubling.
  size_t used = png.size();
  bool failed = false;
  auto compress = [&](bool lastRow) {
    z->next_in = line.data();
    z->avail_in = static_cast<uint32_t>(line.size());
    z->end_of_stream = lastRow ? 1 : 0;
    // Until the row is taken in and, after the last one, the stream is closed.
    while (z->avail_in > 0 || (lastRow && z->internal_state.state != ZSTATE_END)) {
      if (png.size() - used < 65536) png.resize(std::max<size_t>(png.size() * 2, used + 65536));
      z->next_out = reinterpret_cast<uint8_t*>(png.data() + used);
      z->avail_out = static_cast<uint32_t>(png.size() - used);
      const int r = isal_deflate(z.get());
      used = png.size() - z->avail_out;
      if (r != COMP_OK) {
        failed = true;
        return;
      }
    }
  };

  for (int y = 0; y < height && !failed; ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * stride);
    unpremultiplyRow(in, line.data() + 1, width);
    compress(y + 1 == height);
  }
  if (failed) return renderError::failed("PNG encoding failed");
  png.resize(used);
  closeChunk(png, idat);
  closeChunk(png, openChunk(png, "IEND"));
  return png;
}

}  // namespace swiftui
