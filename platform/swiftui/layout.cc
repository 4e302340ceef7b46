#include "swiftui/layout.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "swiftui/layout_element.h"

namespace swiftui {

LayoutResult layout(const View& view, const LayoutOptions& options,
                    const LayoutServices& services) {
  using layout_engine::aligned;
  using layout_engine::Element;

  LayoutResult result;
  result.size = options.size;
  layout_engine::Context ctx{services};
  layout_engine::Environment env;
  env.colorScheme = options.colorScheme;

  // Sizing and placing the content: it is offered the canvas less the content margins and
  // centred in what is left, as WidgetKit places an entry view.
  const EdgeInsets& m = options.contentMargins;
  const Rect area{m.leading, m.top, std::max(0.0, options.size.width - m.leading - m.trailing),
                  std::max(0.0, options.size.height - m.top - m.bottom)};
  const ProposedSize offered = ProposedSize::of(area.size());
  Element root(ctx, view, env);
  LayoutNode contentDump =
      root.place(aligned(Alignment::center(), area, root.sizeThatFits(offered)), offered);

  // Sizing and placing the container background the content named: it covers the whole
  // canvas, margins included.
  result.root.kind = "widget";
  result.root.frame = {0, 0, options.size.width, options.size.height};
  (*result.root.properties)["colorScheme"] =
      options.colorScheme == ColorScheme::kDark ? "dark" : "light";
  std::unique_ptr<Element> background;
  if (ctx.containerBackground) {
    const ProposedSize whole = ProposedSize::of(options.size);
    background = std::make_unique<Element>(ctx, *ctx.containerBackground,
                                           ctx.containerBackgroundEnvironment);
    LayoutNode bgDump = background->place(
        aligned(Alignment::center(), result.root.frame, background->sizeThatFits(whole)), whole);
    (*bgDump.properties)["role"] = "containerBackground";
    result.root.children.push_back(std::move(bgDump));
  }
  result.root.children.push_back(std::move(contentDump));

  // Emitting: the container background behind the content.
  if (background) background->emit(result.commands);
  root.emit(result.commands);
  result.widgetURL = ctx.widgetURL;
  return result;
}

std::optional<std::string> urlAt(const LayoutResult& result, Point point) {
  for (auto it = result.commands.rbegin(); it != result.commands.rend(); ++it) {
    if (it->kind == DrawCommand::Kind::kLink && it->frame.contains(point)) return it->url;
  }
  return result.widgetURL;
}

}  // namespace swiftui
