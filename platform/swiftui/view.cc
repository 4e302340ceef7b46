/*
 * Builds view trees out of immutable shared nodes: every builder and modifier fills in a fresh
 * Node and wraps it as a shared_ptr<const Node>, so views copy cheaply and subtrees can be shared
 * between trees. A modifier wraps the view it is called on as the first child of a new node of its
 * kind; background and containerBackground add their background as the second child. The font,
 * colour, tracking, alignment and colour-scheme modifiers each add a kEnvironment node whose patch
 * sets a single field.
 */
#include "swiftui/view.h"

#include <utility>

#include "swiftui/view_node.h"

namespace swiftui {
namespace {

std::shared_ptr<const Node> emptyNode() {
  // Every default View shares this one empty node; a function-local static is built once, even
  // when first reached from several threads.
  static const auto kEmpty = std::make_shared<const Node>();
  return kEmpty;
}

// The node is moved into its own allocation and is never changed afterwards.
View make(Node node) { return View(std::make_shared<const Node>(std::move(node))); }

Node modifier(NodeKind kind, const View& content) {
  Node n;
  n.kind = kind;
  // The content is always children[0]; modifiers that add a second view push it after.
  n.children.push_back(content);
  return n;
}

View withEnvironment(const View& content, EnvironmentPatch patch) {
  Node n = modifier(NodeKind::kEnvironment, content);
  n.environment = std::move(patch);
  return make(std::move(n));
}

}  // namespace

// The display name of each node kind; '?' only for a value outside the enumerators.
std::string_view kindName(NodeKind kind) {
  switch (kind) {
    case NodeKind::kEmpty:
      return "EmptyView";
    case NodeKind::kVStack:
      return "VStack";
    case NodeKind::kHStack:
      return "HStack";
    case NodeKind::kZStack:
      return "ZStack";
    case NodeKind::kSpacer:
      return "Spacer";
    case NodeKind::kText:
      return "Text";
    case NodeKind::kImage:
      return "Image";
    case NodeKind::kColor:
      return "Color";
    case NodeKind::kReader:
      return "GeometryReader";
    case NodeKind::kForEach:
      return "ForEach";
    case NodeKind::kFixedFrame:
      return "frame";
    case NodeKind::kFlexibleFrame:
      return "flexibleFrame";
    case NodeKind::kPadding:
      return "padding";
    case NodeKind::kAspectRatio:
      return "aspectRatio";
    case NodeKind::kBackground:
      return "background";
    case NodeKind::kClip:
      return "clipped";
    case NodeKind::kIgnoresSafeArea:
      return "ignoresSafeArea";
    case NodeKind::kEnvironment:
      return "environment";
    case NodeKind::kLink:
      return "Link";
    case NodeKind::kWidgetURL:
      return "widgetURL";
    case NodeKind::kContainerBackground:
      return "containerBackground";
  }
  return "?";
}

View::View() : node_(emptyNode()) {}

View View::padding(Edge edges, double length) const {
  return padding(EdgeInsets::on(edges, length));
}

View View::padding(EdgeInsets insets) const {
  Node n = modifier(NodeKind::kPadding, *this);
  n.insets = insets;
  return make(std::move(n));
}

View View::frame(std::optional<double> width, std::optional<double> height,
                 Alignment alignment) const {
  Node n = modifier(NodeKind::kFixedFrame, *this);
  n.width = width;
  n.height = height;
  n.alignment = alignment;
  return make(std::move(n));
}

View View::frame(const FlexibleFrame& frame) const {
  Node n = modifier(NodeKind::kFlexibleFrame, *this);
  n.flexible = frame;
  // The flexible frame's alignment is copied into the node's own field, the same one a fixed frame
  // sets.
  n.alignment = frame.alignment;
  return make(std::move(n));
}

View View::aspectRatio(ContentMode mode, std::optional<double> ratio) const {
  Node n = modifier(NodeKind::kAspectRatio, *this);
  n.contentMode = mode;
  n.ratio = ratio;
  return make(std::move(n));
}

View View::background(View background, Alignment alignment) const {
  Node n = modifier(NodeKind::kBackground, *this);
  // children[1] is the background, children[0] the content.
  n.children.push_back(std::move(background));
  n.alignment = alignment;
  return make(std::move(n));
}

// A plain colour becomes a ColorView, so both overloads build the same node shape.
View View::background(Color color) const { return background(ColorView(color)); }

View View::clipped() const { return make(modifier(NodeKind::kClip, *this)); }

View View::ignoresSafeArea() const { return make(modifier(NodeKind::kIgnoresSafeArea, *this)); }

View View::resizable() const {
  // Only an Image node itself is changed: on any other view, including an image already wrapped in
  // a modifier, the view comes back unchanged, so resizable must come right after Image(...).
  if (node_->kind != NodeKind::kImage) return *this;
  // The image node is copied and the copy flagged; the original stays shared and untouched.
  Node n = *node_;
  n.resizable = true;
  return make(std::move(n));
}

// Example: Text(...).font(f).foregroundColor(c) makes two nested environment nodes, the colour one
// outermost.
View View::font(Font font) const { return withEnvironment(*this, {.font = std::move(font)}); }

View View::foregroundColor(Color color) const {
  return withEnvironment(*this, {.foreground = color});
}

View View::tracking(double points) const { return withEnvironment(*this, {.tracking = points}); }

View View::multilineTextAlignment(TextAlignment alignment) const {
  return withEnvironment(*this, {.multilineAlignment = alignment});
}

View View::environmentColorScheme(ColorScheme scheme) const {
  return withEnvironment(*this, {.colorScheme = scheme});
}

View View::widgetURL(std::string url) const {
  Node n = modifier(NodeKind::kWidgetURL, *this);
  n.url = std::move(url);
  return make(std::move(n));
}

View View::containerBackground(View background) const {
  Node n = modifier(NodeKind::kContainerBackground, *this);
  n.children.push_back(std::move(background));
  return make(std::move(n));
}

View View::containerBackground(Color color) const { return containerBackground(ColorView(color)); }

View VStack(ViewBuilder children, HorizontalAlignment alignment, std::optional<double> spacing) {
  Node n;
  n.kind = NodeKind::kVStack;
  n.children = std::move(children);
  // A VStack sets only the horizontal part of its alignment, an HStack only the vertical.
  n.alignment.horizontal = alignment;
  n.spacing = spacing;
  return make(std::move(n));
}

View HStack(ViewBuilder children, VerticalAlignment alignment, std::optional<double> spacing) {
  Node n;
  n.kind = NodeKind::kHStack;
  n.children = std::move(children);
  n.alignment.vertical = alignment;
  n.spacing = spacing;
  return make(std::move(n));
}

View ZStack(ViewBuilder children, Alignment alignment) {
  Node n;
  n.kind = NodeKind::kZStack;
  n.children = std::move(children);
  n.alignment = alignment;
  return make(std::move(n));
}

View Spacer(std::optional<double> minLength) {
  Node n;
  n.kind = NodeKind::kSpacer;
  n.minLength = minLength;
  return make(std::move(n));
}

// The same node as View(), the shared empty one.
View EmptyView() { return View(); }

View Text(std::string localizationKey, std::vector<TextArgument> arguments) {
  Node n;
  n.kind = NodeKind::kText;
  n.text = std::move(localizationKey);
  // The text is a localization key with arguments, unlike VerbatimText, whose node sets verbatim
  // instead of carrying arguments.
  n.arguments = std::move(arguments);
  return make(std::move(n));
}

View VerbatimText(std::string text) {
  Node n;
  n.kind = NodeKind::kText;
  n.text = std::move(text);
  n.verbatim = true;
  return make(std::move(n));
}

View Image(std::string name) {
  Node n;
  n.kind = NodeKind::kImage;
  n.imageName = std::move(name);
  return make(std::move(n));
}

View GeometryReader(std::function<View(Size)> content) {
  Node n;
  n.kind = NodeKind::kReader;
  n.reader = std::move(content);
  return make(std::move(n));
}

View Link(std::string destination, View label) {
  // The label is the link's only child; the destination goes in url, the same field widgetURL
  // uses.
  Node n = modifier(NodeKind::kLink, label);
  n.url = std::move(destination);
  return make(std::move(n));
}

View ColorView(Color color) {
  Node n;
  n.kind = NodeKind::kColor;
  n.color = color;
  return make(std::move(n));
}

View makeForEachGroup(std::vector<std::pair<std::string, View>> identified) {
  Node n;
  n.kind = NodeKind::kForEach;
  // ids and children stay parallel: the id at each index belongs to the child at that index, in
  // the given order.
  for (auto& [id, view] : identified) {
    n.ids.push_back(std::move(id));
    n.children.push_back(std::move(view));
  }
  return make(std::move(n));
}

}  // namespace swiftui
