// The view toolkit that stands in for SwiftUI off the device: views as plain values (view.h),
// a layout engine that turns them into frames and draw commands (layout.h, layout_dump.h), Pango
// text (pango_text.h) in the fonts of a library (font_library.h) and a Cairo renderer to PNG
// (renderer.h); the widget sizes of iPhone models are the device's (device/device_profile.h).
// Widget views build views on any thread; layout and rendering run on the caller's thread with
// services it owns.
//
// Usage, the streak widget's header row drawn into a small widget:
//
//   using namespace swiftui;
//   View row = HStack({
//       Image("flame").resizable().aspectRatio(ContentMode::kFit).frame(std::nullopt, 30),
//       Text("%lld", {int64_t{12}}).font(Font::system(36, FontWeight::kBold))
//           .foregroundColor(Color::white()),
//   }, VerticalAlignment::kCenter, /*spacing=*/6);
//   View body = ZStack({
//       Image("streakBg_morning").resizable().aspectRatio(ContentMode::kFill).ignoresSafeArea(),
//       VStack({row.padding(Edge::kTop, 6), Spacer()})
//           .frame({.maxWidth = kInfinity, .maxHeight = kInfinity}),
//   }).padding(-19);
//
//   FontLibrary fonts({appex + "/SentientVariable.ttf"});  // the bundle's UIAppFonts
//   PangoTextMeasurer text(&fonts);
//   auto images = RenditionImageCatalog::inFolder(appex + "/Assets");
//   LayoutServices services{&text, &images, [&](std::string_view key) { return lookup(key); }};
//   LayoutResult laid = layout(body, {.size = {170, 170}}, services);
//   Renderer(&images, &fonts).writePng(laid, {.scale = 3}, "streak.png");
//   nlohmann::json dump = layoutDump(laid);  // kinds, frames, fonts, colours, links
#pragma once

#include "swiftui/font_library.h"
#include "swiftui/geometry.h"
#include "swiftui/image_catalog.h"
#include "swiftui/layout.h"
#include "swiftui/layout_dump.h"
#include "swiftui/pango_text.h"
#include "swiftui/renderer.h"
#include "swiftui/style.h"
#include "swiftui/text_measurer.h"
#include "swiftui/view.h"
