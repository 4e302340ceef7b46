// The picture comparison: CIEDE2000 against the published test data, and what counts as a
// differing picture.
#include "picture_compare.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using pictures::Image;
using pictures::Lab;

// Each reference pair is checked to four decimals in both argument orders, since the difference
// must not depend on which colour comes first.
TEST(Ciede2000, MatchesPublishedTestData) {
  // Sharma, Wu and Dalal (2005), table 1: pairs 1, 7, 17, 25 and 34.
  struct Case {
    Lab x, y;
    double deltaE;
  } cases[] = {
      {{50.0, 2.6772, -79.7751}, {50.0, 0.0, -82.7485}, 2.0425},
      {{50.0, 0.0, 0.0}, {50.0, -1.0, 2.0}, 2.3669},
      {{50.0, 2.5, 0.0}, {73.0, 25.0, -18.0}, 27.1492},
      {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
      {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(pictures::ciede2000(c.x, c.y), c.deltaE, 1e-4);
    EXPECT_NEAR(pictures::ciede2000(c.y, c.x), c.deltaE, 1e-4);
  }
}

// labFromSrgb takes channels from 0 to 1; white must land at L 100 with a near 0, black at L 0,
// and pure red at its reference values.
TEST(LabFromSrgb, WhiteBlackAndRed) {
  Lab white = pictures::labFromSrgb(1, 1, 1);
  EXPECT_NEAR(white.l, 100, 1e-3);
  EXPECT_NEAR(white.a, 0, 1e-2);
  Lab black = pictures::labFromSrgb(0, 0, 0);
  EXPECT_NEAR(black.l, 0, 1e-9);
  Lab red = pictures::labFromSrgb(1, 0, 0);
  EXPECT_NEAR(red.l, 53.24, 0.05);
  EXPECT_NEAR(red.a, 80.09, 0.05);
  EXPECT_NEAR(red.b, 67.20, 0.05);
}

// Builds a w by h image with every pixel set to p; the size_t product keeps large sizes from
// overflowing int.
Image filled(int w, int h, Image::Pixel p) {
  Image image{w, h, {}};
  image.pixels.assign(size_t(w) * size_t(h), p);
  return image;
}

// A picture passes while the share of pixels differing by more than deltaE 2 stays within 1%: in
// 10 by 10 one pixel is 1% and passes, two are 2% and fail, and a one-step shift in red stays
// under deltaE 2 on every pixel.
TEST(CompareTest, ToleranceAndShareDecide) {
  const pictures::Tolerance t{.deltaE = 2.0, .differingShare = 0.01};
  const Image base = filled(10, 10, {192, 33, 33, 255});
  struct Case {
    const char* name;
    int changed;  // pixels changed
    Image::Pixel to;
    bool passes;
  } cases[] = {
      {"identical", 0, {}, true},
      {"a barely visible shift everywhere", 100, {193, 33, 33, 255}, true},
      {"one pixel of another colour is within the share", 1, {16, 102, 148, 255}, true},
      {"two pixels are not", 2, {16, 102, 148, 255}, false},
      {"transparent against opaque", 2, {192, 33, 33, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image other = base;
    // Changes the first c.changed pixels in row order.
    for (int i = 0; i < c.changed; ++i) other.pixels[size_t(i)] = c.to;
    auto result = pictures::compare(base, other, t);
    EXPECT_EQ(result.passes(t), c.passes) << result.describe(t);
  }
  // A different height fails even though every pixel has the same colour.
  EXPECT_FALSE(pictures::compare(base, filled(10, 11, {192, 33, 33, 255}), t).passes(t));
}

TEST(CompareTest, DifferencePictureMarksChangedPixelsAndSurvivesPng) {
  testsupport::TempDir dir;
  Image approved = filled(4, 3, {250, 246, 242, 255});
  approved.pixels[5] = {0, 0, 0, 128};  // half transparent survives the round trip
  ASSERT_TRUE(pictures::writePng(approved, dir / "a.png"));
  auto read = pictures::readPng(dir / "a.png");
  ASSERT_TRUE(read);
  // Reading back what was written gives no difference at all, half-transparent pixel included.
  EXPECT_EQ(pictures::compare(approved, *read, {}).maxDeltaE, 0);
  Image changed = *read;
  changed.pixels[2] = {36, 46, 51, 255};
  // With default tolerance the difference picture marks the changed pixel pure red and draws
  // unchanged pixels light, with equal red and green above 200.
  auto c = pictures::compare(*read, changed, {});
  EXPECT_EQ(c.differing, 1u);
  const Image::Pixel red = c.difference.pixels[2];
  EXPECT_EQ(red.r, 255);
  EXPECT_EQ(red.g, 0);
  const Image::Pixel faded = c.difference.pixels[0];
  EXPECT_EQ(faded.r, faded.g);
  EXPECT_GT(faded.r, 200);
}

}  // namespace
