// The layout engine: turns a View into frames and a flat list of draw commands, in the model of
// the platform's layout, in passes: sizing (the parent proposes a size, the child chooses its
// own), placing (the parent puts the child at its origin), then emitting the draw commands of
// the placed tree. Called by widget rendering (simdevice, previews) and tests on the caller's
// thread; one layout uses its services exclusively while it runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/json_fwd.h"
#include "swiftui/geometry.h"
#include "swiftui/image_catalog.h"
#include "swiftui/string_table.h"
#include "swiftui/style.h"
#include "swiftui/text_measurer.h"
#include "swiftui/view.h"

namespace swiftui {

struct LayoutServices {
  TextMeasurer* text = nullptr;    // required when the view holds texts
  ImageCatalog* images = nullptr;  // without it every picture is missing (zero size)
  StringTable strings = {};        // without it every key shows itself
};

struct LayoutOptions {
  Size size = {};  // the canvas, e.g. the widget's size for its family and device
  ColorScheme colorScheme = ColorScheme::kLight;
  // Widgets on iOS 17 and later: the content is offered the canvas less these margins, while
  // the container background covers the whole canvas.
  EdgeInsets contentMargins = {};
};

// iOS 17's default margins around a home-screen widget's content on iPhone.
inline constexpr double kDefaultWidgetContentMargin = 16;

struct DrawCommand {
  enum class Kind { kFill, kImage, kText, kClipBegin, kClipEnd, kLink };
  Kind kind = Kind::kFill;
  Rect frame = {};         // in points
  Color color;             // fill, text (resolved, never semantic)
  std::string image = {};  // picture name
  std::string text = {};   // the text as shown
  TextStyle style = {};    // text
  std::string url = {};    // link
};

// One node of the laid-out tree, for dumps and tests.
struct LayoutNode {
  std::string kind = {};
  Rect frame = {};
  foundation::JsonBox properties = foundation::JsonBox::object();  // written as JSON in a dump
  std::vector<LayoutNode> children = {};
};

struct LayoutResult {
  Size size = {};
  LayoutNode root = {};
  std::vector<DrawCommand> commands = {};  // back to front
  std::optional<std::string> widgetURL = {};
};

LayoutResult layout(const View& view, const LayoutOptions& options, const LayoutServices& services);

// The URL a tap at `point` opens: the topmost Link under it, else the widget URL, else nothing.
std::optional<std::string> urlAt(const LayoutResult& result, Point point);

}  // namespace swiftui
