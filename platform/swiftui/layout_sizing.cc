// The sizing pass: building the element tree and the size each element chooses for a proposal.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "swiftui/layout_element.h"
#include "swiftui/string_table.h"

namespace swiftui::layout_engine {

// Only the fields the patch sets replace the inherited ones; the rest pass through unchanged.
Environment Environment::patched(const EnvironmentPatch& p) const {
  Environment e = *this;
  if (p.font) e.font = *p.font;
  if (p.foreground) e.foreground = *p.foreground;
  if (p.tracking) e.tracking = *p.tracking;
  if (p.multilineAlignment) e.multilineAlignment = *p.multilineAlignment;
  if (p.colorScheme) e.colorScheme = *p.colorScheme;
  return e;
}

Element::Element(Context& ctx, View view, Environment env, std::optional<Axis> stackAxis,
                 std::string id)
    : ctx_(ctx),
      view_(std::move(view)),
      env_(std::move(env)),
      axis_(stackAxis),
      id_(std::move(id)) {
  // Building the children here means the whole element tree exists once the root is constructed.
  // Only a reader's content is built later, in place().
  buildChildren();
}

Size Element::sizeThatFits(ProposedSize p) {
  // A linear search is enough, because an element sees few distinct proposals. A repeated proposal
  // always returns the size first computed for it.
  for (const auto& [proposal, size] : cache_) {
    if (proposal == p) return size;
  }
  Size s = computeSize(p);
  cache_.emplace_back(p, s);
  return s;
}

void Element::addFlattened(const View& child, std::optional<Axis> axis, std::string id) {
  const Node& n = child.node();
  // Empty views take no slot, so they add neither size nor spacing to a stack.
  if (n.kind == NodeKind::kEmpty) return;
  if (n.kind == NodeKind::kForEach) {
    // ForEach items are spliced into the parent with their ids, recursively. Nested ForEach items
    // therefore become direct children, and each one counts once in a stack's spacing.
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
      // axis_ passes through modifiers, so a spacer wrapped in modifiers still grows along its
      // stack's axis.
      children_.push_back(
          std::make_unique<Element>(ctx_, n.children[0], env_.patched(n.environment), axis_));
      break;
    case NodeKind::kBackground:
      children_.push_back(std::make_unique<Element>(ctx_, n.children[0], env_, axis_));
      // The background gets no stack axis, so a spacer used as a background takes the proposal on
      // both axes.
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
      // Verbatim text is shown as written. Otherwise the string table replaces the key when it has
      // an entry for it, and then any arguments are formatted into the result.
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
    // A missing catalogue or picture gives a zero size, which is cached like a found one.
    imageSize_ = s.value_or(Size{});
  }
  return *imageSize_;
}

// ---- Stacks -------------------------------------------------------------------------------

Element::StackPlan Element::planStack(ProposedSize p) {
  // Splits proposal p into the stack's main axis and cross axis, and passes the cross length to
  // every child unchanged. The plan keeps each child's proposal, so place() can reuse it.
  const bool horizontal = kind() == NodeKind::kHStack;
  auto mainOf = [&](Size s) { return horizontal ? s.width : s.height; };
  auto crossOf = [&](Size s) { return horizontal ? s.height : s.width; };
  auto proposal = [&](ProposedLength main, ProposedLength cross) {
    return horizontal ? ProposedSize{main, cross} : ProposedSize{cross, main};
  };
  const ProposedLength main = horizontal ? p.width : p.height;
  const ProposedLength cross = horizontal ? p.height : p.width;
  const size_t n = children_.size();
  const double spacing = node().spacing.value_or(kDefaultSpacing);
  // Three children with spacing 8 give 16 points of spacing; one child or none gives 0.
  const double totalSpacing = n > 1 ? spacing * static_cast<double>(n - 1) : 0;

  StackPlan plan;
  plan.proposals.resize(n);
  plan.sizes.resize(n);

  // An ideal main length means the stack itself is being asked for its ideal size.
  if (main.isIdeal()) {
    // Ideal size: every child at its own ideal length along the axis.
    for (size_t i = 0; i < n; ++i) {
      plan.proposals[i] = proposal(ProposedLength::ideal(), cross);
      plan.sizes[i] = children_[i]->sizeThatFits(plan.proposals[i]);
    }
  } else {
    // Pass 1: how flexible each child is along the axis (its largest less its smallest length).
    std::vector<double> flexibility(n), smallest(n);
    for (size_t i = 0; i < n; ++i) {
      double largest =
          mainOf(children_[i]->sizeThatFits(proposal(ProposedLength::maximum(), cross)));
      smallest[i] = mainOf(children_[i]->sizeThatFits(proposal(ProposedLength::minimum(), cross)));
      // The equality test keeps a child that is infinite at both probes at 0, instead of inf minus
      // inf, which is NaN.
      flexibility[i] = largest == smallest[i] ? 0 : largest - smallest[i];
    }
    // Pass 2: the children other than spacers, the least flexible first; each is offered an
    // equal share of what the children before it left, less the minimum lengths the spacers
    // keep, so that a text beside a spacer gets the lines it needs. Then the spacers divide
    // what is left among themselves.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    auto isSpacer = [&](size_t i) { return children_[i]->kind() == NodeKind::kSpacer; };
    // Non-spacers sort before spacers. Within each group, the stable sort keeps source order for
    // equal flexibility.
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
    // Example: an HStack offered 200 with spacing 8 holds a text, a spacer of minimum 8 and a
    // Color, and the text is less flexible than the Color. Remaining is 184 and the spacers keep
    // 8. The text gets (184 - 8) / 2 = 88 and takes 80, leaving 104. The Color gets (104 - 8) / 1
    // = 96, leaving 8. The spacer gets 8 / 1 = 8. The stack is 80 + 96 + 8 + 16 = 200 wide.
    double remaining = main.length() - totalSpacing;
    for (size_t k = 0; k < n; ++k) {
      const size_t i = order[k];
      // Shares are floored at 0 when earlier children took more than they were offered.
      const double share =
          k < others ? std::max(0.0, remaining - keptBySpacers) / static_cast<double>(others - k)
                     : std::max(0.0, remaining) / static_cast<double>(n - k);
      plan.proposals[i] = proposal(ProposedLength::of(share), cross);
      plan.sizes[i] = children_[i]->sizeThatFits(plan.proposals[i]);
      // With an infinite proposal, remaining stays infinite instead of becoming NaN when a child
      // takes an infinite length.
      if (!std::isinf(remaining)) remaining -= mainOf(plan.sizes[i]);
    }
  }

  // Pass 3: the stack's own size.
  double mainTotal = totalSpacing;
  // The main length is the children's sum plus spacing, and the cross length is the largest
  // child's. Children that overflow their shares make the stack larger than proposed.
  double crossMax = 0;
  for (const Size& s : plan.sizes) {
    mainTotal += mainOf(s);
    crossMax = std::max(crossMax, crossOf(s));
  }
  plan.size = horizontal ? Size{mainTotal, crossMax} : Size{crossMax, mainTotal};
  return plan;
}

// ---- Modifiers ------------------------------------------------------------------------------

ProposedSize Element::fixedProposal(ProposedSize p) const {
  const Node& n = node();
  // An axis the frame fixes is proposed its set length; the other axis passes the parent's
  // proposal through.
  return {n.width ? ProposedLength::of(*n.width) : p.width,
          n.height ? ProposedLength::of(*n.height) : p.height};
}

ProposedSize Element::paddedProposal(ProposedSize p) const {
  const EdgeInsets& e = node().insets;
  auto shrink = [](ProposedLength v, double by) {
    if (v.isIdeal()) return v;
    // A width of 100 with insets of 16 and 16 proposes 68. Insets larger than the proposal give 0.
    return ProposedLength::of(std::max(0.0, v.length() - by));
  };
  return {shrink(p.width, e.leading + e.trailing), shrink(p.height, e.top + e.bottom)};
}

namespace {

struct FrameAxisBounds {
  std::optional<double> min, ideal, max;
};

ProposedLength boundedProposal(ProposedLength p, const FrameAxisBounds& b) {
  // An ideal proposal becomes the frame's ideal length when one is set. A given length is clamped:
  // with min 50 and max 100, 30 becomes 50 and 150 becomes 100.
  if (p.isIdeal()) return b.ideal ? ProposedLength::of(*b.ideal) : ProposedLength::ideal();
  double v = p.length();
  if (b.min && v < *b.min) v = *b.min;
  if (b.max && v > *b.max) v = *b.max;
  return ProposedLength::of(v);
}

double boundedLength(ProposedLength p, const FrameAxisBounds& b, double child) {
  if (p.isIdeal()) {
    // Asked for its ideal size, the frame takes its ideal length or else the content's. It clamps
    // that to max and then to min, so min wins when the two conflict.
    double v = b.ideal.value_or(child);
    if (b.max) v = std::min(v, *b.max);
    if (b.min) v = std::max(v, *b.min);
    return v;
  }
  // The frame is as large as offered within its bounds, but never smaller than its content
  // needs unless a maximum says so.
  const double offered = boundedProposal(p, b).length();
  double v = child;
  // With an infinite max, an offer of 300 and content of 80, the frame takes 300. With only min
  // 100, it takes 100 for content of 80 and 150 for content of 150.
  if (b.min) v = std::max(*b.min, std::min(v, offered));
  if (b.max) v = std::min(*b.max, std::max(v, offered));
  return v;
}

}  // namespace

ProposedSize Element::flexibleProposal(ProposedSize p) const {
  const FlexibleFrame& f = node().flexible;
  return {boundedProposal(p.width, {f.minWidth, f.idealWidth, f.maxWidth}),
          boundedProposal(p.height, {f.minHeight, f.idealHeight, f.maxHeight})};
}

ProposedSize Element::aspectProposal(ProposedSize p) {
  // The content's size for an unspecified proposal gives the ratio when none is set. It also
  // becomes the proposal when neither axis has a length.
  const Size ideal = content().sizeThatFits(ProposedSize::unspecified());
  double ratio = 0;
  if (node().ratio) {
    ratio = *node().ratio;
  } else if (ideal.width > 0 && ideal.height > 0) {
    ratio = ideal.width / ideal.height;
  }
  // A zero, negative, NaN or infinite ratio leaves the proposal unchanged.
  if (!(ratio > 0) || std::isinf(ratio)) return p;
  // Nothing proposed and the maximum both leave an axis open.
  const double w = p.width.lengthOr(kInfinity);
  const double h = p.height.lengthOr(kInfinity);
  if (std::isinf(w) && std::isinf(h)) return ProposedSize::of(ideal);
  double width;
  // With one axis open, its length is derived from the other axis through the ratio.
  if (std::isinf(w)) {
    width = h * ratio;
  } else if (std::isinf(h)) {
    width = w;
  } else if (node().contentMode == ContentMode::kFit) {
    width = std::min(w, h * ratio);  // the largest rectangle of that ratio inside
  } else {
    width = std::max(w, h * ratio);  // the smallest rectangle of that ratio covering
  }
  // Ratio 2 offered 100 by 80: fit takes min(100, 160) = 100 and proposes 100 by 50, while fill
  // takes max(100, 160) = 160 and proposes 160 by 80.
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
      auto grow = [&](ProposedLength v) { return std::max(minLength, v.lengthOr(0)); };
      // Inside a stack, a spacer grows along the stack's axis to the proposal but never below its
      // minimum, and it has no cross length. Outside a stack it takes the proposal, or 0 on an
      // axis with no length.
      if (axis_ == Axis::kHorizontal) return {grow(p.width), 0};
      if (axis_ == Axis::kVertical) return {0, grow(p.height)};
      return {p.width.lengthOr(0), p.height.lengthOr(0)};
    }
    case NodeKind::kText: {
      if (resolvedText_.empty()) return {};
      if (!ctx_.services.text) return {};
      // An axis with no proposed length is measured without a bound.
      return ctx_.services.text
          ->measure(resolvedText_, textStyle(), p.width.lengthOr(kInfinity),
                    p.height.lengthOr(kInfinity))
          .size;
    }
    case NodeKind::kImage: {
      const Size own = imageSize();
      if (!n.resizable) return own;
      // A resizable image takes the proposal, falling back to its own size on an axis with no
      // proposed length.
      return {p.width.lengthOr(own.width), p.height.lengthOr(own.height)};
    }
    case NodeKind::kColor:
    case NodeKind::kReader:
      // Colors and readers fill the proposal and choose 10 points on an axis with no length.
      return {p.width.lengthOr(kUnspecifiedFlexibleLength),
              p.height.lengthOr(kUnspecifiedFlexibleLength)};
    case NodeKind::kFixedFrame: {
      const Size c = content().sizeThatFits(fixedProposal(p));
      // The frame's own lengths win over the content's size; an unset one takes the content's
      // length.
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
      // Negative insets can shrink the size, but never below 0.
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
      // These modifiers take exactly their content's size; a background element is sized by its
      // content alone.
      return content().sizeThatFits(p);
  }
  return {};
}

}  // namespace swiftui::layout_engine
