// The emitting pass: the placed tree becomes a flat list of draw commands, back to front.
#include "swiftui/layout_element.h"

namespace swiftui::layout_engine {
namespace {

DrawCommand drawCommand(DrawCommand::Kind kind, Rect frame) {
  DrawCommand c;
  c.kind = kind;
  c.frame = frame;
  return c;
}

}  // namespace

void Element::emit(std::vector<DrawCommand>& commands) const {
  const Node& n = node();
  switch (n.kind) {
    case NodeKind::kText: {
      if (resolvedText_.empty()) break;
      DrawCommand c = drawCommand(DrawCommand::Kind::kText, frame_);
      c.color = textColor();
      c.text = resolvedText_;
      c.style = textStyle();
      commands.push_back(std::move(c));
      break;
    }
    case NodeKind::kImage: {
      DrawCommand c = drawCommand(DrawCommand::Kind::kImage, frame_);
      c.image = n.imageName;
      commands.push_back(std::move(c));
      break;
    }
    case NodeKind::kColor: {
      DrawCommand c = drawCommand(DrawCommand::Kind::kFill, frame_);
      c.color = n.color.resolved(env_.colorScheme);
      commands.push_back(std::move(c));
      break;
    }
    case NodeKind::kBackground:
      // The background is drawn first, then the content over it.
      children_[1]->emit(commands);
      content().emit(commands);
      break;
    case NodeKind::kClip:
      commands.push_back(drawCommand(DrawCommand::Kind::kClipBegin, frame_));
      content().emit(commands);
      commands.push_back(drawCommand(DrawCommand::Kind::kClipEnd, frame_));
      break;
    case NodeKind::kLink: {
      content().emit(commands);
      // After the content, so that hit testing finds the link on top of it.
      DrawCommand c = drawCommand(DrawCommand::Kind::kLink, frame_);
      c.url = n.url;
      commands.push_back(std::move(c));
      break;
    }
    case NodeKind::kEmpty:
    case NodeKind::kHStack:
    case NodeKind::kVStack:
    case NodeKind::kZStack:
    case NodeKind::kForEach:
    case NodeKind::kSpacer:
    case NodeKind::kReader:
    case NodeKind::kFixedFrame:
    case NodeKind::kFlexibleFrame:
    case NodeKind::kPadding:
    case NodeKind::kAspectRatio:
    case NodeKind::kIgnoresSafeArea:
    case NodeKind::kWidgetURL:
    case NodeKind::kContainerBackground:
    case NodeKind::kEnvironment:
      for (const auto& c : children_) c->emit(commands);
      break;
  }
}

}  // namespace swiftui::layout_engine
