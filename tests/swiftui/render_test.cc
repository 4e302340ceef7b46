/*
 * Lays out widgets, renders them to PNG bytes with Renderer, decodes those bytes back with Cairo,
 * and checks pixel sizes, premultiplied colours at chosen points, round corners and errors on bad
 * input. A fixture writes a solid red picture at 1x, 2x and 3x into a temporary folder that a
 * RenditionImageCatalog reads. CountingCatalog wraps a catalogue to count rendition lookups, so a
 * test can show that a Renderer kept between drawings finds each picture only once. Other tests
 * compare the renderer's PNG encoding with Cairo's own writer through libpng's straight RGBA, and
 * read a pixel size from a PNG header.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "foundation/json.h"
#include "png_pixels.h"
#include "support/temp_dir.h"
#include "swiftui/png_writer.h"
#include "swiftui/swiftui.h"

namespace swiftui {
namespace {
namespace fs = std::filesystem;

// Owns the surface that decode fills and destroys it when the holder goes, so a test that stops at
// a failed assertion still frees it.
struct Decoded {
  cairo_surface_t* surface = nullptr;
  ~Decoded() {
    if (surface) cairo_surface_destroy(surface);
  }
  int width() const { return cairo_image_surface_get_width(surface); }
  int height() const { return cairo_image_surface_get_height(surface); }
  // Premultiplied ARGB of one pixel.
  uint32_t at(int x, int y) const {
    // Rows are found through the stride, not width times four, since Cairo may pad each row; x and
    // y are not checked against the size.
    const unsigned char* row =
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x];
  }
};

void decode(const std::string& png, Decoded& out) {
  struct Reader {
    const std::string* bytes;
    size_t pos = 0;
  } reader{&png};
  // Cairo pulls the PNG through this callback in pieces of its choosing; the reader keeps its
  // place in `pos` between calls.
  out.surface = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        // A request past the end reports a read error, so a cut-short PNG fails to decode instead
        // of reading beyond the string.
        if (r->pos + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(r->bytes->data() + r->pos, length, data);
        r->pos += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  ASSERT_EQ(cairo_surface_status(out.surface), CAIRO_STATUS_SUCCESS);
}

// A folder of renditions drawn here: "red" is 10 x 10 points, solid.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int scale : {1, 2, 3}) {
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10 * scale, 10 * scale);
      cairo_t* cr = cairo_create(s);
      cairo_set_source_rgb(cr, 1, 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
      std::string name = scale == 1 ? "red.png" : "red@" + std::to_string(scale) + "x.png";
      cairo_surface_write_to_png(s, (dir_ / name).c_str());
      cairo_surface_destroy(s);
    }
  }
  testsupport::TempDir temp_;
  // Declared after temp_, so it is initialised from the folder temp_ has already made.
  const fs::path dir_ = temp_.path();
};

// Premultiplied ARGB: alpha 255, red 255, green and blue 0.
constexpr uint32_t kOpaqueRed = 0xFFFF0000;

TEST_F(RenderTest, DrawsFillsPicturesAndTextInsideTheWidgetShape) {
  RenditionImageCatalog images = RenditionImageCatalog::inFolder(dir_.string());
  PangoTextMeasurer text;
  LayoutServices services{&text, &images, {}};
  View v =
      VStack({Image("red").resizable().frame(40, 40), VerbatimText("12")
                                                          .font(Font::system(36, FontWeight::kBold))
                                                          .foregroundColor(Color::white())})
          .containerBackground(Color::sRGB(0, 0, 1));
  LayoutResult laid = layout(v, {{170, 170}, ColorScheme::kLight, {}}, services);

  Renderer renderer(&images);
  auto png = renderer.png(laid, {.scale = 3});
  ASSERT_TRUE(png) << png.error().localizedDescription;
  Decoded d;
  decode(*png, d);
  // 170 points at scale 3 give 510 pixels each way.
  ASSERT_EQ(d.width(), 510);
  ASSERT_EQ(d.height(), 510);

  EXPECT_EQ(d.at(0, 0) >> 24, 0u) << "corners are cut round";
  EXPECT_EQ(d.at(509, 509) >> 24, 0u);
  // Row 3 at the centre lies outside the rounded corners; 0xFF0000FF is opaque blue, the container
  // background.
  EXPECT_EQ(d.at(255, 3), 0xFF0000FFu) << "the container background reaches the edges";

  // The check on the command's kind guards the index, which depends on the order in which layout
  // emits commands.
  const Rect picture = laid.commands[1].frame;
  ASSERT_EQ(laid.commands[1].kind, DrawCommand::Kind::kImage);
  // 20 points into the 40-point frame is its centre; multiplying by 3 turns points into pixels.
  EXPECT_EQ(d.at(static_cast<int>((picture.x + 20) * 3), static_cast<int>((picture.y + 20) * 3)),
            kOpaqueRed);

  // Some white of the digits shows inside the text's frame.
  const Rect t = laid.commands[2].frame;
  int white = 0;
  // Scans the text frame's pixels at scale 3 and counts those that are exactly opaque white.
  for (int y = static_cast<int>(t.y * 3); y < static_cast<int>(t.maxY() * 3); ++y) {
    for (int x = static_cast<int>(t.x * 3); x < static_cast<int>(t.maxX() * 3); ++x) {
      if (d.at(x, y) == 0xFFFFFFFFu) ++white;
    }
  }
  EXPECT_GT(white, 100);
}

TEST_F(RenderTest, ScaleSetsThePixelSizeAndBadInputIsAnError) {
  RenditionImageCatalog images = RenditionImageCatalog::inFolder(dir_.string());
  LayoutResult laid = layout(ColorView(Color::white()), {{364, 170}}, {});
  Renderer renderer(&images);
  for (double scale : {1.0, 2.0, 3.0}) {
    // cornerRadius 0 keeps the corners square, so pixel (0, 0) stays white.
    auto png = renderer.png(laid, {.scale = scale, .cornerRadius = 0});
    ASSERT_TRUE(png);
    Decoded d;
    decode(*png, d);
    EXPECT_EQ(d.width(), static_cast<int>(364 * scale));
    EXPECT_EQ(d.height(), static_cast<int>(170 * scale));
    EXPECT_EQ(d.at(0, 0), 0xFFFFFFFFu) << "square corners when asked";
  }
  // Scale 0 is refused, and writing into a folder that does not exist reports failure rather than
  // succeeding.
  EXPECT_FALSE(renderer.png(laid, {.scale = 0}));
  EXPECT_FALSE(renderer.writePng(laid, {}, (dir_ / "no/such/dir/x.png").string()));
}

TEST_F(RenderTest, AMissingPictureDrawsNothing) {
  RenditionImageCatalog images = RenditionImageCatalog::inFolder(dir_.string());
  LayoutServices services{nullptr, &images, {}};
  LayoutResult laid = layout(Image("absent").resizable(), {{100, 100}}, services);
  auto png = Renderer(&images).png(laid, {.scale = 1, .cornerRadius = 0});
  ASSERT_TRUE(png);
  Decoded d;
  decode(*png, d);
  // Zero means every channel and alpha are clear: no picture and no background were drawn at the
  // centre.
  EXPECT_EQ(d.at(50, 50), 0u);
}

// A catalogue that counts how often the renderer asks where a picture's file is.
class CountingCatalog : public ImageCatalog {
 public:
  explicit CountingCatalog(ImageCatalog* inner) : inner_(inner) {}
  // pointSize is passed through uncounted; only rendition lookups, the search for a picture's
  // file, are counted.
  std::optional<Size> pointSize(std::string_view name) override { return inner_->pointSize(name); }
  std::optional<Rendition> rendition(std::string_view name, int scale) override {
    ++lookups;
    return inner_->rendition(name, scale);
  }
  int lookups = 0;

 private:
  ImageCatalog* inner_;
};

// Drawing the same widget again draws its pictures from memory: no file is looked up, neither
// for a picture it has decoded nor for one that is missing, and the pixels are the same.
TEST_F(RenderTest, RedrawingTheSameWidgetLooksUpNoPictureAgain) {
  RenditionImageCatalog folder = RenditionImageCatalog::inFolder(dir_.string());
  CountingCatalog images(&folder);
  LayoutServices services{nullptr, &images, {}};
  LayoutResult laid = layout(
      HStack({Image("red").resizable().frame(40, 40), Image("absent").resizable().frame(40, 40),
              Image("red").resizable().frame(20, 20)}),
      {{170, 170}}, services);
  Renderer renderer(&images);
  auto first = renderer.png(laid, {.scale = 3});
  ASSERT_TRUE(first);
  EXPECT_GT(images.lookups, 0);
  // Reset after the first drawing, so the count that follows covers only the second.
  images.lookups = 0;
  auto again = renderer.png(laid, {.scale = 3});
  ASSERT_TRUE(again);
  EXPECT_EQ(images.lookups, 0);
  EXPECT_EQ(*again, *first);
}

// A picture large enough to be painted in bands is not kept decoded; drawn again, it is painted
// from the file found and checked the first time, without looking for it again.
TEST_F(RenderTest, RedrawingALargePictureLooksItUpOnce) {
  // Opaque RGB24 at 400 x 300; the test's own comment calls this large enough to be painted in
  // bands. Its colour, 0.2, 0.4 and 0.8 of 255, is 0x33, 0x66 and 0xCC, the value checked at the
  // end.
  cairo_surface_t* wall = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 300);
  cairo_t* cr = cairo_create(wall);
  cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(wall, (dir_ / "wall.png").c_str());
  cairo_surface_destroy(wall);
  RenditionImageCatalog folder = RenditionImageCatalog::inFolder(dir_.string());
  CountingCatalog images(&folder);
  LayoutResult laid = layout(Image("wall").resizable(), {{400, 300}}, {nullptr, &images, {}});
  Renderer renderer(&images);
  auto first = renderer.png(laid, {.scale = 1, .cornerRadius = 0});
  ASSERT_TRUE(first);
  images.lookups = 0;
  auto again = renderer.png(laid, {.scale = 1, .cornerRadius = 0});
  ASSERT_TRUE(again);
  // Zero lookups on the second drawing means the file found the first time is reused, even though
  // the large picture is not kept decoded.
  EXPECT_EQ(images.lookups, 0);
  EXPECT_EQ(*again, *first);
  Decoded d;
  decode(*again, d);
  EXPECT_EQ(d.at(200, 150), 0xFF3366CCu);
}

// The renderer's own PNG writer (set for speed) must write the bytes Cairo's writer writes for
// the same pixels, translucent ones included, where colour is divided by alpha with rounding.
TEST(PngEncoding, PixelsMatchCairosOwnWriterAtEveryOpacity) {
  // The ends 0 and 1/255 are included because dividing colour by a tiny alpha is where rounding
  // differs most.
  static const double opacities[] = {0, 1 / 255.0, 0.1, 0.37, 0.5, 0.93, 1};
  for (double opacity : opacities) {
    const Color color = Color::sRGB(0.9, 0.45, 0.12, opacity);
    LayoutResult laid = layout(ColorView(color), {{8, 4}}, {});
    // No catalogue is needed because the view holds no pictures.
    auto png = Renderer(nullptr).png(laid, {.scale = 1, .cornerRadius = 0});
    ASSERT_TRUE(png);

    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.opacity);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string theirs;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
          static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
          return CAIRO_STATUS_SUCCESS;
        },
        &theirs);
    cairo_surface_destroy(s);
    // Straight RGBA is compared, not the PNG bytes, so a different compression of the same pixels
    // still matches.
    const std::vector<uint8_t> expected = testing_png::straightRgba(theirs);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(testing_png::straightRgba(*png), expected) << opacity;
  }
}

TEST(PngHeader, ReadsPixelSizeOrRefuses) {
  testsupport::TempDir temp;
  const fs::path p = temp / "blank.png";
  {
    cairo_surface_t* blank = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 21, 7);
    // A freshly created surface is all clear; value() throws if encoding fails, which ends the
    // test.
    std::ofstream(p, std::ios::binary) << encodePng(blank).value();
    cairo_surface_destroy(blank);
  }
  EXPECT_EQ(pngPixelSize(p.string()), (Size{21, 7}));
  { std::ofstream(p, std::ios::binary) << "<svg/>"; }
  EXPECT_FALSE(pngPixelSize(p.string()));
  fs::remove(p);
  // Once the file is removed, a missing file also gives no size.
  EXPECT_FALSE(pngPixelSize(p.string()));
}

#ifdef PEBBLENOOK_APPEX_DIR
// The extension's own pictures, drawn into a streak-like and an affirmation-like widget. The
// PNGs are left in the temporary folder for a person to look at.
TEST(RenderAssets, RealPicturesAndFonts) {
  // PEBBLENOOK_APPEX_DIR is supplied by the build; without it this whole test is left out.
  auto images = RenditionImageCatalog::inFolder(std::string(PEBBLENOOK_APPEX_DIR) + "/Assets");
  const FontLibrary fonts({std::string(PEBBLENOOK_APPEX_DIR) + "/SentientVariable.ttf"});
  PangoTextMeasurer text(&fonts);
  LayoutServices services{&text, &images, {}};
  ASSERT_EQ(images.pointSize("streakBg_morning"), (Size{170, 170}));
  ASSERT_EQ(images.pointSize("flame"), (Size{32, 40}));

  View countRow =
      HStack({Image("flame").resizable().aspectRatio(ContentMode::kFit).frame(std::nullopt, 30),
              Text("%lld", {int64_t{12}}).font(Font::system(36, FontWeight::kBold))},
             VerticalAlignment::kCenter, 6);
  View message = VerbatimText("¡Buenos días! Empieza con calma")
                     .font(Font::system(14, FontWeight::kSemibold))
                     .tracking(-0.48)
                     .padding(Edge::kTop, -4);
  View streak =
      ZStack(
          {Image("streakBg_morning").resizable().aspectRatio(ContentMode::kFill),
           VStack(
               {VStack({countRow, message}, HorizontalAlignment::kCenter, 0).padding(Edge::kTop, 6),
                Spacer()})
               .frame({.maxWidth = kInfinity, .maxHeight = kInfinity})})
          .padding(-19)
          .foregroundColor(Color::white());
  View affirmation =
      GeometryReader([](Size s) {
        return VerbatimText("Yo sé que cualquiera sería afortunado de tener mi amistad.")
            .font(Font::custom("Sentient Variable", 24))
            .tracking(-0.72)
            .foregroundColor(Color::sRGB(16 / 255.0, 102 / 255.0, 148 / 255.0))
            .multilineTextAlignment(TextAlignment::kCenter)
            .padding(Edge::kHorizontal, s.width < 300 ? 12 : 6)
            .frame({.maxWidth = kInfinity, .maxHeight = kInfinity});
      }).containerBackground(Image("affirmationBlue").resizable().aspectRatio(ContentMode::kFill));

  Renderer renderer(&images, &fonts);
  // A fixed folder under the system temporary directory, created if absent, so the samples outlive
  // the test.
  const fs::path out = fs::temp_directory_path() / "swiftui_render_samples";
  fs::create_directories(out);
  const EdgeInsets margins = EdgeInsets::all(kDefaultWidgetContentMargin);
  LayoutResult s = layout(streak, {{170, 170}, ColorScheme::kLight, margins}, services);
  LayoutResult a = layout(affirmation, {{364, 170}, ColorScheme::kLight, margins}, services);
  ASSERT_TRUE(renderer.writePng(s, {.scale = 3}, (out / "streak.png").string()));
  ASSERT_TRUE(renderer.writePng(a, {.scale = 3}, (out / "affirmation.png").string()));
  std::ofstream(out / "streak.json") << layoutDump(s).dump(2);

  auto png = renderer.png(s, {.scale = 2});
  ASSERT_TRUE(png);
  Decoded d;
  decode(*png, d);
  // The morning sky is opaque blue near the top centre.
  const uint32_t sky = d.at(170, 4);
  EXPECT_EQ(sky >> 24, 0xFFu);
  EXPECT_GT(sky & 0xFF, (sky >> 16) & 0xFF) << "blue over red";
}
#endif

}  // namespace
}  // namespace swiftui
