#include "swiftui/layout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <utility>

#include "swiftui/string_table.h"
#include "swiftui/view_node.h"

namespace swiftui {
namespace {

// What views below inherit from the modifiers above them.
struct Environment {
  Font font = Font::body();
  Color foreground = Color::primary();
  double tracking = 0;
  TextAlignment multilineAlignment = TextAlignment::kLeading;
  ColorScheme colorScheme = ColorScheme::kLight;

  Environment patched(const EnvironmentPatch& p) const {
    Environment e = *this;
    if (p.font) e.font = *p.font;
    if (p.foreground) e.foreground = *p.foreground;
    if (p.tracking) e.tracking = *p.tracking;
    if (p.multilineAlignment) e.multilineAlignment = *p.multilineAlignment;
    if (p.colorScheme) e.colorScheme = *p.colorScheme;
    return e;
  }
};

struct Context {
  const LayoutServices& services;
  std::vector<DrawCommand>* commands;
  std::optional<std::string> widgetURL;
  std::optional<View> containerBackground;
  Environment containerBackgroundEnvironment;
};

double alignedOffset(HorizontalAlignment a, double container, double child) {
  switch (a) {
    case HorizontalAlignment::kLeading:
      return 0;
    case HorizontalAlignment::kCenter:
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

Rect aligned(Alignment a, Rect container, Size child) {
  return {container.x + alignedOffset(a.horizontal, container.width, child.width),
          container.y + alignedOffset(a.vertical, container.height, child.height), child.width,
          child.height};
}

DrawCommand command(DrawCommand::Kind kind, Rect frame) {
  DrawCommand c;
  c.kind = kind;
  c.frame = frame;
  return c;
}

nlohmann::json colorJson(const Color& c) { return c.hexDescription(); }

nlohmann::json fontJson(const Font& f) {
  nlohmann::json j = {{"size", f.size}, {"weight", weightName(f.weight)}};
  j["name"] = f.kind == Font::Kind::kSystem ? "system" : f.name;
  return j;
}

std::string_view alignmentName(TextAlignment a) {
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

nlohmann::json optionalJson(std::optional<double> v) {
  if (!v) return nullptr;
  if (std::isinf(*v)) return "infinity";
  return *v;
}

// The platform's ideal size of views that take whatever they are offered (Color, readers).
constexpr double kUnspecifiedFlexibleLength = 10;
// How much taller than its frame a text may be before the dump calls it cut: rounding only.
constexpr double kTruncationTolerance = 0.5;

// One view of the tree being laid out, with the environment it inherited. Sizes are cached
// per proposal: parents ask the same child several times (flexibility probes, then placement).
class Element {
 public:
  Element(Context& ctx, View view, Environment env, std::optional<Axis> stackAxis = {},
          std::string id = {})
      : ctx_(ctx),
        view_(std::move(view)),
        env_(std::move(env)),
        axis_(stackAxis),
        id_(std::move(id)) {
    buildChildren();
  }

  Size sizeThatFits(ProposedSize p) {
    for (const auto& [proposal, size] : cache_) {
      if (proposal == p) return size;
    }
    Size s = computeSize(p);
    cache_.emplace_back(p, s);
    return s;
  }

  // Places the element in `frame` (its chosen size at the parent's chosen origin) for the
  // proposal that gave that size; emits draw commands and returns the dump node.
  LayoutNode place(Rect frame, ProposedSize p);

 private:
  const Node& node() const { return view_.node(); }
  NodeKind kind() const { return node().kind; }
  bool isStack() const { return kind() == NodeKind::kHStack || kind() == NodeKind::kVStack; }

  void buildChildren();
  void addFlattened(const View& child, std::optional<Axis> axis, std::string id);
  Size computeSize(ProposedSize p);
  void emit(DrawCommand c) { ctx_.commands->push_back(std::move(c)); }

  // Stacks.
  struct StackPlan {
    std::vector<ProposedSize> proposals;
    std::vector<Size> sizes;
    Size size;
  };
  StackPlan planStack(ProposedSize p);
  void placeStack(Rect frame, ProposedSize p, LayoutNode& dump);

  // Modifiers with one content child.
  Element& content() { return *children_.front(); }
  ProposedSize paddedProposal(ProposedSize p) const;
  ProposedSize flexibleProposal(ProposedSize p) const;
  ProposedSize aspectProposal(ProposedSize p);

  TextStyle textStyle() const { return {env_.font, env_.tracking, env_.multilineAlignment}; }
  Size imageSize();

  Context& ctx_;
  View view_;
  Environment env_;
  std::optional<Axis> axis_;  // spacers: the axis of the stack holding them
  std::string id_;            // ForEach items
  std::vector<std::unique_ptr<Element>> children_;
  std::vector<std::pair<ProposedSize, Size>> cache_;
  std::string resolvedText_;
  std::optional<Size> imageSize_;
};

void Element::addFlattened(const View& child, std::optional<Axis> axis, std::string id) {
  const Node& n = child.node();
  if (n.kind == NodeKind::kEmpty) return;
  if (n.kind == NodeKind::kForEach) {
    for (size_t i = 0; i < n.children.size(); ++i) addFlattened(n.children[i], axis, n.ids[i]);
    return;
  }
  children_.push_back(std::make_unique<Element>(ctx_, child, env_, axis, std::move(id)));
}

void Element::buildChildren() {
  const Node& n = node();
  switch (n.kind) {
    case NodeKind::kHStack:
    case NodeKind::kVStack: {
      Axis axis = n.kind == NodeKind::kHStack ? Axis::kHorizontal : Axis::kVertical;
      for (const View& c : n.children) addFlattened(c, axis, {});
      break;
    }
    case NodeKind::kZStack:
      for (const View& c : n.children) addFlattened(c, std::nullopt, {});
      break;
    case NodeKind::kForEach:
      // Outside a stack the items overlap, as a group does.
      for (size_t i = 0; i < n.children.size(); ++i) addFlattened(n.children[i], axis_, n.ids[i]);
      break;
    case NodeKind::kEnvironment:
      children_.push_back(
          std::make_unique<Element>(ctx_, n.children[0], env_.patched(n.environment), axis_));
      break;
    case NodeKind::kBackground:
      children_.push_back(std::make_unique<Element>(ctx_, n.children[0], env_, axis_));
      children_.push_back(std::make_unique<Element>(ctx_, n.children[1], env_));
      break;
    case NodeKind::kFixedFrame:
    case NodeKind::kFlexibleFrame:
    case NodeKind::kPadding:
    case NodeKind::kAspectRatio:
    case NodeKind::kClip:
    case NodeKind::kIgnoresSafeArea:
    case NodeKind::kLink:
    case NodeKind::kWidgetURL:
    case NodeKind::kContainerBackground:
      children_.push_back(std::make_unique<Element>(ctx_, n.children[0], env_, axis_));
      break;
    case NodeKind::kText: {
      std::string text = n.text;
      if (!n.verbatim) {
        if (ctx_.services.strings) {
          if (auto found = ctx_.services.strings(n.text)) text = *found;
        }
        if (!n.arguments.empty()) text = formatLocalized(text, n.arguments);
      }
      resolvedText_ = std::move(text);
      break;
    }
    case NodeKind::kEmpty:
    case NodeKind::kSpacer:
    case NodeKind::kImage:
    case NodeKind::kColor:
    case NodeKind::kReader:
      break;
  }
}

Size Element::imageSize() {
  if (!imageSize_) {
    std::optional<Size> s;
    if (ctx_.services.images) s = ctx_.services.images->pointSize(node().imageName);
    imageSize_ = s.value_or(Size{});
  }
  return *imageSize_;
}

// ---- Stacks -------------------------------------------------------------------------------

Element::StackPlan Element::planStack(ProposedSize p) {
  const bool horizontal = kind() == NodeKind::kHStack;
  auto mainOf = [&](Size s) { return horizontal ? s.width : s.height; };
  auto crossOf = [&](Size s) { return horizontal ? s.height : s.width; };
  auto proposal = [&](std::optional<double> main, std::optional<double> cross) {
    return horizontal ? ProposedSize{main, cross} : ProposedSize{cross, main};
  };
  const std::optional<double> main = horizontal ? p.width : p.height;
  const std::optional<double> cross = horizontal ? p.height : p.width;
  const size_t n = children_.size();
  const double spacing = node().spacing.value_or(kDefaultSpacing);
  const double totalSpacing = n > 1 ? spacing * static_cast<double>(n - 1) : 0;

  StackPlan plan;
  plan.proposals.resize(n);
  plan.sizes.resize(n);

  if (!main) {
    // Ideal size: every child at its own ideal length along the axis.
    for (size_t i = 0; i < n; ++i) {
      plan.proposals[i] = proposal(std::nullopt, cross);
      plan.sizes[i] = children_[i]->sizeThatFits(plan.proposals[i]);
    }
  } else {
    // Pass 1: how flexible each child is along the axis (its largest less its smallest length).
    std::vector<double> flexibility(n), smallest(n);
    for (size_t i = 0; i < n; ++i) {
      double largest = mainOf(children_[i]->sizeThatFits(proposal(kInfinity, cross)));
      smallest[i] = mainOf(children_[i]->sizeThatFits(proposal(0.0, cross)));
      flexibility[i] = largest == smallest[i] ? 0 : largest - smallest[i];
    }
    // Pass 2: the children other than spacers, the least flexible first; each is offered an
    // equal share of what the children before it left, less the minimum lengths the spacers
    // keep, so that a text beside a spacer gets the lines it needs. Then the spacers divide
    // what is left among themselves.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    auto isSpacer = [&](size_t i) { return children_[i]->kind() == NodeKind::kSpacer; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (isSpacer(a) != isSpacer(b)) return !isSpacer(a);
      return flexibility[a] < flexibility[b];
    });
    double keptBySpacers = 0;
    size_t others = 0;
    for (size_t i = 0; i < n; ++i) {
      if (isSpacer(i)) {
        keptBySpacers += smallest[i];
      } else {
        ++others;
      }
    }
    double remaining = *main - totalSpacing;
    for (size_t k = 0; k < n; ++k) {
      const size_t i = order[k];
      const double share =
          k < others ? std::max(0.0, remaining - keptBySpacers) / static_cast<double>(others - k)
                     : std::max(0.0, remaining) / static_cast<double>(n - k);
      plan.proposals[i] = proposal(share, cross);
      plan.sizes[i] = children_[i]->sizeThatFits(plan.proposals[i]);
      if (!std::isinf(remaining)) remaining -= mainOf(plan.sizes[i]);
    }
  }

  // Pass 3: the stack's own size.
  double mainTotal = totalSpacing;
  double crossMax = 0;
  for (const Size& s : plan.sizes) {
    mainTotal += mainOf(s);
    crossMax = std::max(crossMax, crossOf(s));
  }
  plan.size = horizontal ? Size{mainTotal, crossMax} : Size{crossMax, mainTotal};
  return plan;
}

void Element::placeStack(Rect frame, ProposedSize p, LayoutNode& dump) {
  const bool horizontal = kind() == NodeKind::kHStack;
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
      position += s.width + spacing;
    } else {
      r = {frame.x + alignedOffset(node().alignment.horizontal, frame.width, s.width), position,
           s.width, s.height};
      position += s.height + spacing;
    }
    dump.children.push_back(children_[i]->place(r, plan.proposals[i]));
  }
}

// ---- Modifiers ------------------------------------------------------------------------------

ProposedSize Element::paddedProposal(ProposedSize p) const {
  const EdgeInsets& e = node().insets;
  auto shrink = [](std::optional<double> v, double by) -> std::optional<double> {
    if (!v) return v;
    return std::max(0.0, *v - by);
  };
  return {shrink(p.width, e.leading + e.trailing), shrink(p.height, e.top + e.bottom)};
}

struct AxisBounds {
  std::optional<double> min, ideal, max;
};

std::optional<double> boundedProposal(std::optional<double> p, const AxisBounds& b) {
  if (!p) return b.ideal;
  double v = *p;
  if (b.min && v < *b.min) v = *b.min;
  if (b.max && v > *b.max) v = *b.max;
  return v;
}

double boundedLength(std::optional<double> p, const AxisBounds& b, double child) {
  if (!p) {
    double v = b.ideal.value_or(child);
    if (b.max) v = std::min(v, *b.max);
    if (b.min) v = std::max(v, *b.min);
    return v;
  }
  // The frame is as large as offered within its bounds, but never smaller than its content
  // needs unless a maximum says so.
  const double offered = *boundedProposal(p, b);
  double v = child;
  if (b.min) v = std::max(*b.min, std::min(v, offered));
  if (b.max) v = std::min(*b.max, std::max(v, offered));
  return v;
}

ProposedSize Element::flexibleProposal(ProposedSize p) const {
  const FlexibleFrame& f = node().flexible;
  return {boundedProposal(p.width, {f.minWidth, f.idealWidth, f.maxWidth}),
          boundedProposal(p.height, {f.minHeight, f.idealHeight, f.maxHeight})};
}

ProposedSize Element::aspectProposal(ProposedSize p) {
  const Size ideal = content().sizeThatFits(ProposedSize::unspecified());
  double ratio = 0;
  if (node().ratio) {
    ratio = *node().ratio;
  } else if (ideal.width > 0 && ideal.height > 0) {
    ratio = ideal.width / ideal.height;
  }
  if (!(ratio > 0) || std::isinf(ratio)) return p;
  const double w = p.width.value_or(kInfinity);
  const double h = p.height.value_or(kInfinity);
  if (std::isinf(w) && std::isinf(h)) return ProposedSize::of(ideal);
  double width;
  if (std::isinf(w)) {
    width = h * ratio;
  } else if (std::isinf(h)) {
    width = w;
  } else if (node().contentMode == ContentMode::kFit) {
    width = std::min(w, h * ratio);  // the largest rectangle of that ratio inside
  } else {
    width = std::max(w, h * ratio);  // the smallest rectangle of that ratio covering
  }
  return ProposedSize::of({width, width / ratio});
}

// ---- Sizing ---------------------------------------------------------------------------------

Size Element::computeSize(ProposedSize p) {
  const Node& n = node();
  switch (n.kind) {
    case NodeKind::kEmpty:
      return {};
    case NodeKind::kHStack:
    case NodeKind::kVStack:
      return planStack(p).size;
    case NodeKind::kZStack:
    case NodeKind::kForEach: {
      Size s;
      for (auto& c : children_) {
        Size cs = c->sizeThatFits(p);
        s.width = std::max(s.width, cs.width);
        s.height = std::max(s.height, cs.height);
      }
      return s;
    }
    case NodeKind::kSpacer: {
      const double minLength = n.minLength.value_or(kDefaultSpacerMinLength);
      auto grow = [&](std::optional<double> v) { return std::max(minLength, v.value_or(0)); };
      if (axis_ == Axis::kHorizontal) return {grow(p.width), 0};
      if (axis_ == Axis::kVertical) return {0, grow(p.height)};
      return {p.width.value_or(0), p.height.value_or(0)};
    }
    case NodeKind::kText: {
      if (resolvedText_.empty()) return {};
      if (!ctx_.services.text) return {};
      return ctx_.services.text
          ->measure(resolvedText_, textStyle(), p.width.value_or(kInfinity),
                    p.height.value_or(kInfinity))
          .size;
    }
    case NodeKind::kImage: {
      const Size own = imageSize();
      if (!n.resizable) return own;
      return {p.width.value_or(own.width), p.height.value_or(own.height)};
    }
    case NodeKind::kColor:
    case NodeKind::kReader:
      return {p.width.value_or(kUnspecifiedFlexibleLength),
              p.height.value_or(kUnspecifiedFlexibleLength)};
    case NodeKind::kFixedFrame: {
      const Size c =
          content().sizeThatFits({n.width ? n.width : p.width, n.height ? n.height : p.height});
      return {n.width.value_or(c.width), n.height.value_or(c.height)};
    }
    case NodeKind::kFlexibleFrame: {
      const FlexibleFrame& f = n.flexible;
      const Size c = content().sizeThatFits(flexibleProposal(p));
      return {boundedLength(p.width, {f.minWidth, f.idealWidth, f.maxWidth}, c.width),
              boundedLength(p.height, {f.minHeight, f.idealHeight, f.maxHeight}, c.height)};
    }
    case NodeKind::kPadding: {
      const EdgeInsets& e = n.insets;
      const Size c = content().sizeThatFits(paddedProposal(p));
      return {std::max(0.0, c.width + e.leading + e.trailing),
              std::max(0.0, c.height + e.top + e.bottom)};
    }
    case NodeKind::kAspectRatio:
      return content().sizeThatFits(aspectProposal(p));
    case NodeKind::kBackground:
    case NodeKind::kEnvironment:
    case NodeKind::kClip:
    case NodeKind::kIgnoresSafeArea:
    case NodeKind::kLink:
    case NodeKind::kWidgetURL:
    case NodeKind::kContainerBackground:
      return content().sizeThatFits(p);
  }
  return {};
}

// ---- Placement ------------------------------------------------------------------------------

LayoutNode Element::place(Rect frame, ProposedSize p) {
  const Node& n = node();
  LayoutNode dump;
  dump.kind = std::string(kindName(n.kind));
  dump.frame = frame;
  if (!id_.empty()) dump.properties["id"] = id_;

  switch (n.kind) {
    case NodeKind::kEmpty:
      break;
    case NodeKind::kHStack:
    case NodeKind::kVStack:
      dump.properties["spacing"] = n.spacing.value_or(kDefaultSpacing);
      placeStack(frame, p, dump);
      break;
    case NodeKind::kZStack:
    case NodeKind::kForEach:
      for (auto& c : children_) {
        dump.children.push_back(c->place(aligned(n.alignment, frame, c->sizeThatFits(p)), p));
      }
      break;
    case NodeKind::kSpacer:
      dump.properties["minLength"] = n.minLength.value_or(kDefaultSpacerMinLength);
      break;
    case NodeKind::kText: {
      const Color color = env_.foreground.resolved(env_.colorScheme);
      dump.properties["text"] = resolvedText_;
      if (!n.verbatim) dump.properties["key"] = n.text;
      dump.properties["font"] = fontJson(env_.font);
      dump.properties["color"] = colorJson(color);
      dump.properties["tracking"] = env_.tracking;
      dump.properties["alignment"] = alignmentName(env_.multilineAlignment);
      // Lines the frame has no room for are dropped when drawn; the dump says so, for the
      // checks of cut text.
      if (!resolvedText_.empty() && ctx_.services.text) {
        const TextMeasurement whole =
            ctx_.services.text->measure(resolvedText_, textStyle(), frame.width, kInfinity);
        if (whole.size.height > frame.height + kTruncationTolerance) {
          dump.properties["truncated"] = true;
        }
      }
      if (!resolvedText_.empty()) {
        DrawCommand c = command(DrawCommand::Kind::kText, frame);
        c.color = color;
        c.text = resolvedText_;
        c.style = textStyle();
        emit(std::move(c));
      }
      break;
    }
    case NodeKind::kImage: {
      dump.properties["name"] = n.imageName;
      dump.properties["resizable"] = n.resizable;
      if (!ctx_.services.images || !ctx_.services.images->pointSize(n.imageName)) {
        dump.properties["missing"] = true;
      }
      DrawCommand c = command(DrawCommand::Kind::kImage, frame);
      c.image = n.imageName;
      emit(std::move(c));
      break;
    }
    case NodeKind::kColor: {
      const Color color = n.color.resolved(env_.colorScheme);
      dump.properties["color"] = colorJson(color);
      DrawCommand c = command(DrawCommand::Kind::kFill, frame);
      c.color = color;
      emit(std::move(c));
      break;
    }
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
      dump.properties["width"] = optionalJson(n.width);
      dump.properties["height"] = optionalJson(n.height);
      const ProposedSize cp{n.width ? n.width : p.width, n.height ? n.height : p.height};
      dump.children.push_back(
          content().place(aligned(n.alignment, frame, content().sizeThatFits(cp)), cp));
      break;
    }
    case NodeKind::kFlexibleFrame: {
      const FlexibleFrame& f = n.flexible;
      dump.properties["minWidth"] = optionalJson(f.minWidth);
      dump.properties["maxWidth"] = optionalJson(f.maxWidth);
      dump.properties["minHeight"] = optionalJson(f.minHeight);
      dump.properties["maxHeight"] = optionalJson(f.maxHeight);
      const ProposedSize cp = flexibleProposal(p);
      dump.children.push_back(
          content().place(aligned(n.alignment, frame, content().sizeThatFits(cp)), cp));
      break;
    }
    case NodeKind::kPadding: {
      const EdgeInsets& e = n.insets;
      dump.properties["insets"] = {
          {"top", e.top}, {"leading", e.leading}, {"bottom", e.bottom}, {"trailing", e.trailing}};
      const ProposedSize cp = paddedProposal(p);
      const Size s = content().sizeThatFits(cp);
      dump.children.push_back(
          content().place({frame.x + e.leading, frame.y + e.top, s.width, s.height}, cp));
      break;
    }
    case NodeKind::kAspectRatio: {
      dump.properties["contentMode"] = n.contentMode == ContentMode::kFit ? "fit" : "fill";
      const ProposedSize cp = aspectProposal(p);
      dump.children.push_back(
          content().place(aligned(Alignment::center(), frame, content().sizeThatFits(cp)), cp));
      break;
    }
    case NodeKind::kBackground: {
      // The background is offered exactly the content's size and drawn first.
      Element& background = *children_[1];
      const ProposedSize bp = ProposedSize::of(frame.size());
      LayoutNode bgDump =
          background.place(aligned(n.alignment, frame, background.sizeThatFits(bp)), bp);
      bgDump.properties["role"] = "background";
      dump.children.push_back(std::move(bgDump));
      dump.children.push_back(content().place(frame, p));
      break;
    }
    case NodeKind::kClip:
      emit(command(DrawCommand::Kind::kClipBegin, frame));
      dump.children.push_back(content().place(frame, p));
      emit(command(DrawCommand::Kind::kClipEnd, frame));
      break;
    case NodeKind::kLink: {
      dump.properties["destination"] = n.url;
      dump.children.push_back(content().place(frame, p));
      // After the content, so that hit testing finds the link on top of it.
      DrawCommand c = command(DrawCommand::Kind::kLink, frame);
      c.url = n.url;
      emit(std::move(c));
      break;
    }
    case NodeKind::kWidgetURL:
      dump.properties["url"] = n.url;
      if (!ctx_.widgetURL) ctx_.widgetURL = n.url;
      dump.children.push_back(content().place(frame, p));
      break;
    case NodeKind::kContainerBackground:
      if (!ctx_.containerBackground) {
        ctx_.containerBackground = n.children[1];
        ctx_.containerBackgroundEnvironment = env_;
      }
      dump.children.push_back(content().place(frame, p));
      break;
    case NodeKind::kEnvironment:
    case NodeKind::kIgnoresSafeArea:
      dump.children.push_back(content().place(frame, p));
      break;
  }
  return dump;
}

}  // namespace

LayoutResult layout(const View& view, const LayoutOptions& options,
                    const LayoutServices& services) {
  LayoutResult result;
  result.size = options.size;
  std::vector<DrawCommand> content;
  Context ctx{services, &content, {}, {}, {}};
  Environment env;
  env.colorScheme = options.colorScheme;

  // The content is offered the canvas less the content margins and centred in what is left,
  // as WidgetKit places an entry view.
  const EdgeInsets& m = options.contentMargins;
  const Rect area{m.leading, m.top, std::max(0.0, options.size.width - m.leading - m.trailing),
                  std::max(0.0, options.size.height - m.top - m.bottom)};
  const ProposedSize offered = ProposedSize::of(area.size());
  Element root(ctx, view, env);
  LayoutNode contentDump =
      root.place(aligned(Alignment::center(), area, root.sizeThatFits(offered)), offered);

  // The container background covers the whole canvas, margins included, behind the content.
  result.root.kind = "widget";
  result.root.frame = {0, 0, options.size.width, options.size.height};
  result.root.properties["colorScheme"] =
      options.colorScheme == ColorScheme::kDark ? "dark" : "light";
  if (ctx.containerBackground) {
    ctx.commands = &result.commands;
    const ProposedSize whole = ProposedSize::of(options.size);
    Element background(ctx, *ctx.containerBackground, ctx.containerBackgroundEnvironment);
    LayoutNode bgDump = background.place(
        aligned(Alignment::center(), result.root.frame, background.sizeThatFits(whole)), whole);
    bgDump.properties["role"] = "containerBackground";
    result.root.children.push_back(std::move(bgDump));
  }
  result.root.children.push_back(std::move(contentDump));
  result.commands.insert(result.commands.end(), std::make_move_iterator(content.begin()),
                         std::make_move_iterator(content.end()));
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
