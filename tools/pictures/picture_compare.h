// Comparing a widget's picture with its approved copy as a person would: colours are compared
// in CIELAB with the CIEDE2000 colour difference (ΔE00), both pictures first laid over the same
// grey backdrop so that transparent corners compare too, and a picture passes when no more than
// a small share of its pixels differ by more than a just-noticeable ΔE. A failed comparison
// comes with a difference picture: the approved picture faded, differing pixels in red. Used
// by the picture regression tests and by the `expect picture` step of simdevice's scenarios;
// plain functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pictures {

// Pixels as 8-bit sRGB with straight (not premultiplied) alpha, row by row.
struct Image {
  int width = 0;
  int height = 0;
  struct Pixel {
    uint8_t r = 0, g = 0, b = 0, a = 0;
  };
  std::vector<Pixel> pixels;
};

std::optional<Image> readPng(const std::string& path);
bool writePng(const Image& image, const std::string& path);

struct Lab {
  double l = 0, a = 0, b = 0;
};
// sRGB (D65) to CIELAB.
Lab labFromSrgb(double r, double g, double b);
// The CIEDE2000 colour difference, with kL = kC = kH = 1.
double ciede2000(const Lab& x, const Lab& y);

// The defaults are the picture regression tests' tolerance, which scenarios use too.
struct Tolerance {
  double deltaE = 2.0;            // a pixel differs beyond this ΔE00
  double differingShare = 0.001;  // at most this share of the pixels may differ
};

struct Comparison {
  bool sameSize = false;
  size_t differing = 0;
  size_t total = 0;
  double maxDeltaE = 0;
  Image difference;  // empty when the sizes differ

  double share() const { return total ? double(differing) / double(total) : 1.0; }
  bool passes(const Tolerance& t) const { return sameSize && share() <= t.differingShare; }
  // "312 of 25160 pixels (1.24%) differ by more than ΔE00 2, up to 38.5"
  std::string describe(const Tolerance& t) const;
};

Comparison compare(const Image& approved, const Image& candidate, const Tolerance& tolerance);

}  // namespace pictures
