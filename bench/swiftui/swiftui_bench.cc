// What drawing a widget costs: one medium, check-in-like view rendered at 3x to PNG bytes, next
// to the encoding of that view's final pixels alone by the same encoder (the floor every render
// of it pays: what is left of the render without layout and painting), and the layout of that
// view alone.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>

#include "device/device_profile.h"
#include "swiftui/png_writer.h"
#include "swiftui/swiftui.h"

namespace swiftui {
namespace {

#ifdef PEBBLENOOK_APPEX_DIR
const std::string kAssets = std::string(PEBBLENOOK_APPEX_DIR) + "/Assets";
#else
const std::string kAssets = "/nonexistent";
#endif

// The default device's medium widget, drawn at that device's scale.
const Size kMedium = {device::defaultDeviceProfile().medium.width,
                      device::defaultDeviceProfile().medium.height};
const double kScale = device::defaultDeviceProfile().scale;

View checkinLikeView() {
  const char* moods[] = {"veryBad", "bad", "neutral", "well", "veryWell"};
  return GeometryReader([moods](Size s) {
           ViewBuilder icons;
           for (const char* mood : moods) {
             icons.push_back(
                 Link(std::string("calmoraapp://emotion/") + mood,
                      Image(mood).resizable().aspectRatio(ContentMode::kFit).frame(40, 40)));
           }
           return VStack({VerbatimText("¿Cómo te sientes hoy?")
                              .font(Font::system(14, FontWeight::kBold))
                              .foregroundColor(Color::sRGB(135 / 255.0, 58 / 255.0, 0)),
                          HStack(icons, VerticalAlignment::kCenter, s.width < 300 ? 8 : 24),
                          VerbatimText("05 de marzo, 2025")
                              .font(Font::system(12, FontWeight::kMedium))
                              .foregroundColor(Color::sRGB(147 / 255.0, 106 / 255.0, 57 / 255.0))},
                         HorizontalAlignment::kCenter, 24)
               .frame({.maxWidth = kInfinity, .maxHeight = kInfinity});
         })
      .containerBackground(Color::sRGB(250 / 255.0, 246 / 255.0, 242 / 255.0));
}

LayoutOptions mediumWidget() {
  return {kMedium, ColorScheme::kLight, EdgeInsets::all(kDefaultWidgetContentMargin)};
}

void BM_RenderMediumWidgetPng3x(benchmark::State& state) {
  auto images = RenditionImageCatalog::inFolder(kAssets);
  PangoTextMeasurer text;
  LayoutResult laid = layout(checkinLikeView(), mediumWidget(), {&text, &images, {}});
  Renderer renderer(&images);
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = renderer.png(laid, {.scale = kScale});
    bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderMediumWidgetPng3x)->Unit(benchmark::kMillisecond);

// A new renderer each time: the pictures are decoded from their PNG renditions again, as in a
// freshly started extension.
void BM_RenderMediumWidgetPng3xColdPictures(benchmark::State& state) {
  auto images = RenditionImageCatalog::inFolder(kAssets);
  PangoTextMeasurer text;
  LayoutResult laid = layout(checkinLikeView(), mediumWidget(), {&text, &images, {}});
  for (auto _ : state) {
    Renderer renderer(&images);
    auto png = renderer.png(laid, {.scale = kScale});
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_RenderMediumWidgetPng3xColdPictures)->Unit(benchmark::kMillisecond);

// The widget's own final pixels, read back once from its PNG into a canvas, encoded again and
// again by the renderer's encoder: the render without its layout, its painting and its canvas.
void BM_EncodeMediumWidgetPixels3x(benchmark::State& state) {
  auto images = RenditionImageCatalog::inFolder(kAssets);
  PangoTextMeasurer text;
  LayoutResult laid = layout(checkinLikeView(), mediumWidget(), {&text, &images, {}});
  auto rendered = Renderer(&images).png(laid, {.scale = kScale});
  struct Reader {
    const std::string* bytes;
    size_t at = 0;
  } reader{&rendered.value()};
  cairo_surface_t* canvas = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        r->bytes->copy(reinterpret_cast<char*>(data), length, r->at);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = encodePng(canvas);
    bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  cairo_surface_destroy(canvas);
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeMediumWidgetPixels3x)->Unit(benchmark::kMillisecond);

// Layout with the measurer's cache warm (the same view laid out again, as on a reload).
void BM_LayoutMediumWidget(benchmark::State& state) {
  auto images = RenditionImageCatalog::inFolder(kAssets);
  PangoTextMeasurer text;
  const View view = checkinLikeView();
  for (auto _ : state) {
    LayoutResult laid = layout(view, mediumWidget(), {&text, &images, {}});
    benchmark::DoNotOptimize(laid);
  }
}
BENCHMARK(BM_LayoutMediumWidget)->Unit(benchmark::kMicrosecond);

// Layout with a fresh measurer: every text shaped by Pango again.
void BM_LayoutMediumWidgetColdText(benchmark::State& state) {
  auto images = RenditionImageCatalog::inFolder(kAssets);
  const View view = checkinLikeView();
  for (auto _ : state) {
    PangoTextMeasurer text;
    LayoutResult laid = layout(view, mediumWidget(), {&text, &images, {}});
    benchmark::DoNotOptimize(laid);
  }
}
BENCHMARK(BM_LayoutMediumWidgetColdText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace swiftui

BENCHMARK_MAIN();
