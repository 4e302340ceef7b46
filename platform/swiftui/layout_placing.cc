// The placing pass: parents put each child at its origin, for the proposal that gave its size,
// and describe it in the dump node; the draw commands come after, from layout_emitting.cc.
#include <cmath>
#include <nlohmann/json.hpp>

#include "swiftui/layout_element.h"

namespace swiftui::layout_engine {

double alignedOffset(HorizontalAlignment a, double container, double child) {
  switch (a) {
    case HorizontalAlignment::kLeading:
      return 0;
    case HorizontalAlignment::kCenter:
      // Container 100 and child 40 give 30. A child wider than its container gets a negative
      // offset: child 140 gives -20 and overflows both sides equally.
      return (container - child) / 2;
    case HorizontalAlignment::kTrailing:
      return container - child;
  }
  return 0;
}

double alignedOffset(VerticalAlignment a, double container, double child) {
  switch (a) {
    case VerticalAlignment::kTop:
      return 0;
    case VerticalAlignment::kCenter:
      return (container - child) / 2;
    case VerticalAlignment::kBottom:
      return container - child;
  }
  return 0;
}

// Centring a 40 by 20 child in {10, 10, 100, 50} gives {40, 25, 40, 20}.
Rect aligned(Alignment a, Rect container, Size child) {
  return {container.x + alignedOffset(a.horizontal, container.width, child.width),
          container.y + alignedOffset(a.vertical, container.height, child.height), child.width,
          child.height};
}

namespace {

nlohmann::json dumpColor(const Color& c) { return c.hexDescription(); }

nlohmann::json dumpFont(const Font& f) {
  nlohmann::json j = {{"size", f.size}, {"weight", weightName(f.weight)}};
  // System fonts are dumped under the name system, whatever f.name holds.
  j["name"] = f.kind == Font::Kind::kSystem ? "system" : f.name;
  return j;
}

std::string_view dumpAlignment(TextAlignment a) {
  switch (a) {
    case TextAlignment::kLeading:
      return "leading";
    case TextAlignment::kCenter:
      return "center";
    case TextAlignment::kTrailing:
      return "trailing";
  }
  return "?";
}

nlohmann::json dumpLength(std::optional<double> v) {
  if (!v) return nullptr;
  // JSON has no infinity, so an infinite length is written as a string and an absent one as null.
  if (std::isinf(*v)) return "infinity";
  return *v;
}

// How much taller than its frame a text may be before the dump calls it cut: rounding only.
constexpr double kTruncationTolerance = 0.5;

}  // namespace

void Element::placeStack(Rect frame, ProposedSize p, LayoutNode& dump) {
  const bool horizontal = kind() == NodeKind::kHStack;
  // Plans again for the same proposal. The children answer from their size caches, and each child
  // is placed with the proposal it was sized for, so its placed size matches the planned one.
  StackPlan plan = planStack(p);
  const double spacing = node().spacing.value_or(kDefaultSpacing);
  // Place the children one after the other along the axis, aligned across it.
  double position = horizontal ? frame.x : frame.y;
  for (size_t i = 0; i < children_.size(); ++i) {
    const Size s = plan.sizes[i];
    Rect r;
    if (horizontal) {
      r = {position, frame.y + alignedOffset(node().alignment.vertical, frame.height, s.height),
           s.width, s.height};
      // With spacing 8 and widths 50 and 30, the second child starts 58 points after the first.
      position += s.width + spacing;
    } else {
      r = {frame.x + alignedOffset(node().alignment.horizontal, frame.width, s.width), position,
           s.width, s.height};
      position += s.height + spacing;
    }
    dump.children.push_back(children_[i]->place(r, plan.proposals[i]));
  }
}

LayoutNode Element::place(Rect frame, ProposedSize p) {
  const Node& n = node();
  // emit() draws at frame_, so emitting needs place() to have run first.
  frame_ = frame;
  LayoutNode dump;
  dump.kind = std::string(kindName(n.kind));
  dump.frame = frame;
  nlohmann::json& properties = *dump.properties;
  // Only elements made from ForEach items carry a non-empty id.
  if (!id_.empty()) properties["id"] = id_;

  switch (n.kind) {
    case NodeKind::kEmpty:
      break;
    case NodeKind::kHStack:
    case NodeKind::kVStack:
      properties["spacing"] = n.spacing.value_or(kDefaultSpacing);
      placeStack(frame, p, dump);
      break;
    case NodeKind::kZStack:
    case NodeKind::kForEach:
      // Each child is sized for the parent's own proposal and aligned inside the frame. A ForEach
      // element reaches here only when it was not spliced into a stack or a ZStack.
      for (auto& c : children_) {
        dump.children.push_back(c->place(aligned(n.alignment, frame, c->sizeThatFits(p)), p));
      }
      break;
    case NodeKind::kSpacer:
      properties["minLength"] = n.minLength.value_or(kDefaultSpacerMinLength);
      break;
    case NodeKind::kText: {
      properties["text"] = resolvedText_;
      if (!n.verbatim) properties["key"] = n.text;
      properties["font"] = dumpFont(env_.font);
      properties["color"] = dumpColor(textColor());
      properties["tracking"] = env_.tracking;
      properties["alignment"] = dumpAlignment(env_.multilineAlignment);
      // Lines the frame has no room for are dropped when drawn; the dump says so, for the
      // checks of cut text.
      if (!resolvedText_.empty() && ctx_.services.text) {
        // Measuring at the frame's width with unbounded height gives the full text height. A text
        // that needs 60 points in a 40-point frame is marked truncated.
        const TextMeasurement whole =
            ctx_.services.text->measure(resolvedText_, textStyle(), frame.width, kInfinity);
        if (whole.size.height > frame.height + kTruncationTolerance) {
          properties["truncated"] = true;
        }
      }
      break;
    }
    case NodeKind::kImage:
      properties["name"] = n.imageName;
      properties["resizable"] = n.resizable;
      // With a RenditionImageCatalog, this second query is answered from its size cache.
      if (!ctx_.services.images || !ctx_.services.images->pointSize(n.imageName)) {
        properties["missing"] = true;
      }
      break;
    case NodeKind::kColor:
      properties["color"] = dumpColor(n.color.resolved(env_.colorScheme));
      break;
    case NodeKind::kReader: {
      // The content is built for the size the reader was given, offered all of it and put at
      // the reader's top-leading corner.
      children_.clear();
      children_.push_back(std::make_unique<Element>(ctx_, n.reader(frame.size()), env_));
      const ProposedSize offered = ProposedSize::of(frame.size());
      const Size s = content().sizeThatFits(offered);
      dump.children.push_back(content().place({frame.x, frame.y, s.width, s.height}, offered));
      break;
    }
    case NodeKind::kFixedFrame: {
      properties["width"] = dumpLength(n.width);
      properties["height"] = dumpLength(n.height);
      const ProposedSize cp = fixedProposal(p);
      // The content is sized for the proposal the frame passes down, so content smaller than the
      // frame is aligned within it.
      dump.children.push_back(
          content().place(aligned(n.alignment, frame, content().sizeThatFits(cp)), cp));
      break;
    }
    case NodeKind::kFlexibleFrame: {
      const FlexibleFrame& f = n.flexible;
      properties["minWidth"] = dumpLength(f.minWidth);
      properties["maxWidth"] = dumpLength(f.maxWidth);
      properties["minHeight"] = dumpLength(f.minHeight);
      properties["maxHeight"] = dumpLength(f.maxHeight);
      const ProposedSize cp = flexibleProposal(p);
      dump.children.push_back(
          content().place(aligned(n.alignment, frame, content().sizeThatFits(cp)), cp));
      break;
    }
    case NodeKind::kPadding: {
      const EdgeInsets& e = n.insets;
      properties["insets"] = {
          {"top", e.top}, {"leading", e.leading}, {"bottom", e.bottom}, {"trailing", e.trailing}};
      const ProposedSize cp = paddedProposal(p);
      const Size s = content().sizeThatFits(cp);
      dump.children.push_back(
          content().place({frame.x + e.leading, frame.y + e.top, s.width, s.height}, cp));
      break;
    }
    case NodeKind::kAspectRatio: {
      properties["contentMode"] = n.contentMode == ContentMode::kFit ? "fit" : "fill";
      const ProposedSize cp = aspectProposal(p);
      dump.children.push_back(
          content().place(aligned(Alignment::center(), frame, content().sizeThatFits(cp)), cp));
      break;
    }
    case NodeKind::kBackground: {
      // The background is offered exactly the content's size and placed first.
      Element& background = *children_[1];
      // Proposing the content frame's size makes a flexible background, such as a Color, exactly
      // cover the content.
      const ProposedSize bp = ProposedSize::of(frame.size());
      LayoutNode bgDump =
          background.place(aligned(n.alignment, frame, background.sizeThatFits(bp)), bp);
      (*bgDump.properties)["role"] = "background";
      dump.children.push_back(std::move(bgDump));
      // The content fills the whole frame, because a background element takes its size from its
      // content.
      dump.children.push_back(content().place(frame, p));
      break;
    }
    case NodeKind::kLink:
      properties["destination"] = n.url;
      dump.children.push_back(content().place(frame, p));
      break;
    case NodeKind::kWidgetURL:
      properties["url"] = n.url;
      // Only the first URL placed counts. An outer modifier is placed before the views inside it,
      // so the outermost one wins.
      if (!ctx_.widgetURL) ctx_.widgetURL = n.url;
      dump.children.push_back(content().place(frame, p));
      break;
    case NodeKind::kContainerBackground:
      if (!ctx_.containerBackground) {
        // Only the view and its environment are kept here. layout() later builds, sizes and places
        // them over the whole canvas, after the content.
        ctx_.containerBackground = n.children[1];
        ctx_.containerBackgroundEnvironment = env_;
      }
      dump.children.push_back(content().place(frame, p));
      break;
    case NodeKind::kClip:
    case NodeKind::kEnvironment:
    case NodeKind::kIgnoresSafeArea:
      dump.children.push_back(content().place(frame, p));
      break;
  }
  return dump;
}

}  // namespace swiftui::layout_engine
