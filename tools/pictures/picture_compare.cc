/*
 * Reads and writes PNG files through cairo, converting between cairo's premultiplied ARGB32 and
 * the straight-alpha Image, and compares two Images pixel by pixel. Each pixel is laid over
 * mid-grey and turned into CIELAB through linear sRGB and XYZ. Two pixels differ by the CIEDE2000
 * ΔE between their Lab colours. compare() counts the pixels beyond the tolerance and paints the
 * difference picture in the same pass, and describe() turns the counts into a message.
 */
#include "picture_compare.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace pictures {
namespace {

// Transparent pixels are seen against this grey, as a widget is against a wallpaper.
constexpr double kBackdrop = 0.5;

// Decodes an sRGB channel in 0..1: a straight line near black, a power curve above it.
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double labF(double t) {
  constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
  // The line below e meets the cube root at e: cbrt(216/24389) and (8 + 16) / 116 are both 6/29.
  return t > e ? std::cbrt(t) : (k * t + 16) / 116;
}

// A fully transparent pixel becomes (0.5, 0.5, 0.5) whatever its colour bytes, so any two
// transparent pixels compare equal.
Lab labOf(const Image::Pixel& p) {
  const double a = p.a / 255.0;
  auto over = [&](uint8_t c) { return c / 255.0 * a + kBackdrop * (1 - a); };
  return labFromSrgb(over(p.r), over(p.g), over(p.b));
}

double degrees(double radians) { return radians * 180 / std::numbers::pi; }
double radians(double degrees) { return degrees * std::numbers::pi / 180; }

}  // namespace

std::optional<Image> readPng(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  // Cairo returns an error surface rather than null, and that surface must still be destroyed.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  cairo_surface_t* argb = s;
  // Any other format is painted onto a new ARGB32 surface, so the loop below reads a single
  // layout.
  if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
    argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                      cairo_image_surface_get_height(s));
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
  cairo_surface_flush(argb);
  Image image;
  image.width = cairo_image_surface_get_width(argb);
  image.height = cairo_image_surface_get_height(argb);
  const int stride = cairo_image_surface_get_stride(argb);
  const unsigned char* data = cairo_image_surface_get_data(argb);
  image.pixels.reserve(size_t(image.width) * size_t(image.height));
  for (int y = 0; y < image.height; ++y) {
    // Rows lie `stride` bytes apart, which can be more than width × 4.
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < image.width; ++x) {
      const uint32_t v = row[x];
      // Each ARGB32 pixel is one native 32-bit word: alpha in the top byte, then red, green and
      // blue.
      const uint8_t a = v >> 24;
      // Cairo keeps colours premultiplied by alpha.
      auto straight = [a](uint32_t c) {
        // Undoes the premultiplication: a = 128 with a stored 64 gives lround(127.5) = 128. Zero
        // alpha gives black.
        return uint8_t(a ? std::lround(double(c & 0xff) * 255.0 / a) : 0);
      };
      image.pixels.push_back({straight(v >> 16), straight(v >> 8), straight(v), a});
    }
  }
  cairo_surface_destroy(argb);
  return image;
}

bool writePng(const Image& image, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
  // Flush before writing to the data directly, and mark it dirty afterwards, so that cairo sees
  // the new pixels.
  cairo_surface_flush(s);
  const int stride = cairo_image_surface_get_stride(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < image.width; ++x) {
      const Image::Pixel& p = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
      // Premultiplies again: red 200 at alpha 128 is stored as lround(100.39) = 100.
      auto pre = [&](uint8_t c) { return uint32_t(std::lround(c * (p.a / 255.0))); };
      row[x] = (uint32_t(p.a) << 24) | (pre(p.r) << 16) | (pre(p.g) << 8) | pre(p.b);
    }
  }
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// Channels are gamma-encoded values in 0..1. Dividing by the white point makes white (1, 1, 1)
// give L 100 with a and b near 0.
Lab labFromSrgb(double r, double g, double b) {
  const double lr = linear(r), lg = linear(g), lb = linear(b);
  // sRGB to XYZ, D65 white.
  const double x = (0.4124564 * lr + 0.3575761 * lg + 0.1804375 * lb) / 0.95047;
  const double y = (0.2126729 * lr + 0.7151522 * lg + 0.0721750 * lb) / 1.0;
  const double z = (0.0193339 * lr + 0.1191920 * lg + 0.9503041 * lb) / 1.08883;
  const double fx = labF(x), fy = labF(y), fz = labF(z);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Sharma, Wu and Dalal, "The CIEDE2000 color-difference formula" (2005), equations 1 to 22.
double ciede2000(const Lab& x, const Lab& y) {
  const double c1 = std::hypot(x.a, x.b), c2 = std::hypot(y.a, y.b);
  const double cMean = (c1 + c2) / 2;
  const double c7 = std::pow(cMean, 7);
  // g stretches the a axis most for greyish pairs: it is 0.5 at a mean chroma of 0 and approaches
  // 0 as chroma grows.
  const double g = 0.5 * (1 - std::sqrt(c7 / (c7 + std::pow(25.0, 7))));
  const double a1 = (1 + g) * x.a, a2 = (1 + g) * y.a;
  const double cp1 = std::hypot(a1, x.b), cp2 = std::hypot(a2, y.b);
  auto hue = [](double b, double a) {
    // A neutral colour has no hue; it takes 0.
    if (a == 0 && b == 0) return 0.0;
    double h = degrees(std::atan2(b, a));
    return h < 0 ? h + 360 : h;
  };
  const double hp1 = hue(x.b, a1), hp2 = hue(y.b, a2);

  const double dL = y.l - x.l;
  const double dC = cp2 - cp1;
  double dh = 0;
  // When either colour is neutral, the hue difference stays 0 and the mean hue is simply the other
  // colour's hue.
  if (cp1 * cp2 != 0) {
    dh = hp2 - hp1;
    // Takes the short way round: hues 350 and 10 give −340, which becomes 20.
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(radians(dh / 2));

  const double lMean = (x.l + y.l) / 2;
  const double cpMean = (cp1 + cp2) / 2;
  double hMean = hp1 + hp2;
  if (cp1 * cp2 != 0) {
    if (std::abs(hp1 - hp2) <= 180) {
      hMean = (hp1 + hp2) / 2;
    } else {
      // Hues 350 and 10 lie more than 180 apart and sum to 360, so their mean is (360 − 360) / 2 =
      // 0.
      hMean = hp1 + hp2 < 360 ? (hp1 + hp2 + 360) / 2 : (hp1 + hp2 - 360) / 2;
    }
  }
  const double t = 1 - 0.17 * std::cos(radians(hMean - 30)) + 0.24 * std::cos(radians(2 * hMean)) +
                   0.32 * std::cos(radians(3 * hMean + 6)) -
                   0.20 * std::cos(radians(4 * hMean - 63));
  // dTheta is largest, 30 degrees, at a mean hue of 275, and fades within a few tens of degrees on
  // either side, so the rotation term rt matters only there.
  const double dTheta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
  const double cp7 = std::pow(cpMean, 7);
  const double rc = 2 * std::sqrt(cp7 / (cp7 + std::pow(25.0, 7)));
  // sl is 1 at a mean lightness of 50 and grows toward the light and dark ends.
  const double sl = 1 + 0.015 * std::pow(lMean - 50, 2) / std::sqrt(20 + std::pow(lMean - 50, 2));
  const double sc = 1 + 0.045 * cpMean;
  const double sh = 1 + 0.015 * cpMean * t;
  const double rt = -std::sin(radians(2 * dTheta)) * rc;
  return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) +
                   rt * (dC / sc) * (dH / sh));
}

std::string Comparison::describe(const Tolerance& t) const {
  if (!sameSize) return "the pictures differ in size";
  char text[160];
  // For example, 312 differing pixels out of 25160 print as 1.24%.
  std::snprintf(text, sizeof text,
                "%zu of %zu pixels (%.2f%%) differ by more than ΔE00 %g, up to %.1f (allowed: "
                "%.2f%%)",
                differing, total, share() * 100, t.deltaE, maxDeltaE, t.differingShare * 100);
  return text;
}

Comparison compare(const Image& approved, const Image& candidate, const Tolerance& tolerance) {
  Comparison c;
  // The pixel counts are checked too, since nothing ties the vector's size to width × height.
  c.sameSize = approved.width == candidate.width && approved.height == candidate.height &&
               approved.pixels.size() == candidate.pixels.size();
  if (!c.sameSize) return c;
  c.total = approved.pixels.size();
  // The difference picture starts as a copy of the approved picture so that it has the right size;
  // the loop overwrites every pixel.
  c.difference = approved;
  for (size_t i = 0; i < c.total; ++i) {
    const Image::Pixel& a = approved.pixels[i];
    const Image::Pixel& b = candidate.pixels[i];
    const double dE =
        (a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) ? 0 : ciede2000(labOf(a), labOf(b));
    c.maxDeltaE = std::max(c.maxDeltaE, dE);
    Image::Pixel& d = c.difference.pixels[i];
    // Strictly greater, so a pixel at exactly the tolerance counts as matching.
    if (dE > tolerance.deltaE) {
      ++c.differing;
      d = {255, 0, 0, 255};
    } else {
      // The approved picture, faded, so that the red stands out.
      const double luma =
          (0.299 * a.r + 0.587 * a.g + 0.114 * a.b) * (a.a / 255.0) + 255 * (1 - a.a / 255.0);
      const uint8_t faded = uint8_t(std::lround(200 + luma * 55 / 255));
      d = {faded, faded, faded, 255};
    }
  }
  return c;
}

}  // namespace pictures
