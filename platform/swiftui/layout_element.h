// The layout engine's working tree, shared by its passes and read by nothing else: one Element
// per view, with the environment it inherited. layout() runs the passes in order on the
// caller's thread: sizing (layout_sizing.cc: children choose their size for a proposal),
// placing (layout_placing.cc: parents put children at their origin and record the dump node),
// emitting (layout_emitting.cc: the placed tree becomes a flat list of draw commands).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "swiftui/layout.h"
#include "swiftui/view_node.h"

namespace swiftui::layout_engine {

// What views below inherit from the modifiers above them.
struct Environment {
  Font font = Font::body();
  Color foreground = Color::primary();
  double tracking = 0;
  TextAlignment multilineAlignment = TextAlignment::kLeading;
  ColorScheme colorScheme = ColorScheme::kLight;

  Environment patched(const EnvironmentPatch& p) const;
};

// What one layout shares across its elements.
struct Context {
  const LayoutServices& services;
  std::optional<std::string> widgetURL = {};     // the first one placed
  std::optional<View> containerBackground = {};  // the first one placed
  Environment containerBackgroundEnvironment = {};
};

// The platform's ideal size of views that take whatever they are offered (Color, readers).
inline constexpr double kUnspecifiedFlexibleLength = 10;

double alignedOffset(HorizontalAlignment a, double container, double child);
double alignedOffset(VerticalAlignment a, double container, double child);
Rect aligned(Alignment a, Rect container, Size child);

// One view of the tree being laid out. Sizes are cached per proposal: parents ask the same
// child several times (flexibility probes, then placement).
class Element {
 public:
  Element(Context& ctx, View view, Environment env, std::optional<Axis> stackAxis = {},
          std::string id = {});

  // Sizing: the size the element chooses for proposal `p`.
  Size sizeThatFits(ProposedSize p);

  // Placing: puts the element in `frame` (its chosen size at the parent's chosen origin) for
  // the proposal that gave that size; returns the dump node. Every child is placed once.
  LayoutNode place(Rect frame, ProposedSize p);

  // Emitting: appends the draw commands of the placed element and its children, back to front.
  // REQUIRES place() to have run.
  void emit(std::vector<DrawCommand>& commands) const;

 private:
  const Node& node() const { return view_.node(); }
  NodeKind kind() const { return node().kind; }

  void buildChildren();
  void addFlattened(const View& child, std::optional<Axis> axis, std::string id);
  Size computeSize(ProposedSize p);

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
  const Element& content() const { return *children_.front(); }
  ProposedSize fixedProposal(ProposedSize p) const;
  ProposedSize paddedProposal(ProposedSize p) const;
  ProposedSize flexibleProposal(ProposedSize p) const;
  ProposedSize aspectProposal(ProposedSize p);

  TextStyle textStyle() const { return {env_.font, env_.tracking, env_.multilineAlignment}; }
  Color textColor() const { return env_.foreground.resolved(env_.colorScheme); }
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
  Rect frame_;  // where place() put it
};

}  // namespace swiftui::layout_engine
