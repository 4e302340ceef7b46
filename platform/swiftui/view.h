// Views as plain values, in the model of the platform's declarative views: builders (VStack,
// Text, Image, ...) and chainable modifiers (.padding, .frame, .font, ...) return new immutable
// values that share their subtrees. The widget views build these on any thread; layout.h turns
// them into frames and draw commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "swiftui/geometry.h"
#include "swiftui/style.h"

namespace swiftui {

struct Node;

enum class ContentMode { kFit, kFill };

// An argument of a formatted localized text: "%lld" / "%d" take integers, "%f" doubles, "%@"
// strings.
using TextArgument = std::variant<int64_t, double, std::string>;

// The flexible frame: any bound may be left out; kInfinity for "as large as offered".
struct FlexibleFrame {
  std::optional<double> minWidth = {};
  std::optional<double> idealWidth = {};
  std::optional<double> maxWidth = {};
  std::optional<double> minHeight = {};
  std::optional<double> idealHeight = {};
  std::optional<double> maxHeight = {};
  Alignment alignment = Alignment::center();
};

class View {
 public:
  // An empty view: takes no space and is skipped by stacks (SwiftUI's EmptyView).
  View();
  explicit View(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

  const Node& node() const { return *node_; }

  // Layout modifiers.
  View padding(double all) const { return padding(Edge::kAll, all); }
  View padding(Edge edges, double length) const;
  View padding(EdgeInsets insets) const;
  // Fixed frame: the given dimensions are imposed, the others follow the content.
  View frame(std::optional<double> width, std::optional<double> height,
             Alignment alignment = Alignment::center()) const;
  View frame(const FlexibleFrame& frame) const;
  // Scales the content to the aspect ratio of its ideal size (or `ratio`, width / height).
  View aspectRatio(ContentMode mode, std::optional<double> ratio = std::nullopt) const;
  View background(View background, Alignment alignment = Alignment::center()) const;
  View background(Color color) const;
  View clipped() const;
  // Widgets have no safe area off the device; kept so that the layout dump shows the intent.
  View ignoresSafeArea() const;

  // Images only: stretch to the frame given instead of keeping the picture's own size.
  View resizable() const;

  // Environment modifiers: inherited by every text below.
  View font(Font font) const;
  View foregroundColor(Color color) const;
  View tracking(double points) const;
  View multilineTextAlignment(TextAlignment alignment) const;
  View environmentColorScheme(ColorScheme scheme) const;

  // Widget modifiers.
  // The URL opened when the widget is tapped outside any Link (first one in the tree wins).
  View widgetURL(std::string url) const;
  // The widget's background, drawn over the whole widget behind the content margins.
  View containerBackground(View background) const;
  View containerBackground(Color color) const;

 private:
  std::shared_ptr<const Node> node_;
};

using ViewBuilder = std::vector<View>;

// Stacks. `spacing` nothing means the platform's default spacing (kDefaultSpacing).
inline constexpr double kDefaultSpacing = 8;
inline constexpr double kDefaultSpacerMinLength = 8;

View VStack(ViewBuilder children, HorizontalAlignment alignment = HorizontalAlignment::kCenter,
            std::optional<double> spacing = std::nullopt);
View HStack(ViewBuilder children, VerticalAlignment alignment = VerticalAlignment::kCenter,
            std::optional<double> spacing = std::nullopt);
// Children drawn on top of each other, first at the back.
View ZStack(ViewBuilder children, Alignment alignment = Alignment::center());
// Flexible space along the axis of the stack that holds it.
View Spacer(std::optional<double> minLength = std::nullopt);
View EmptyView();

// A text looked up by localization key in the layout's string table (the key itself when the
// table lacks it), then formatted with `arguments` ("%lld", "%@", "%1$@", "%%").
View Text(std::string localizationKey, std::vector<TextArgument> arguments = {});
// A text shown exactly as given.
View VerbatimText(std::string text);
// A picture of the asset catalogue, at its own size until made resizable.
View Image(std::string name);
// Builds its content from the size offered to it, and takes all of that size.
View GeometryReader(std::function<View(Size)> content);
// Wraps a view so that a tap on it opens `destination`.
View Link(std::string destination, View label);
// A color filling whatever it is offered (SwiftUI's Color as a view).
View ColorView(Color color);

// One view per item, each identified by id(item); stacks lay the views out as their own
// children.
template <typename Items, typename IdFn, typename BodyFn>
View ForEach(const Items& items, IdFn id, BodyFn body);

// Internal: the group node behind ForEach.
View makeForEachGroup(std::vector<std::pair<std::string, View>> identified);

template <typename Items, typename IdFn, typename BodyFn>
View ForEach(const Items& items, IdFn id, BodyFn body) {
  std::vector<std::pair<std::string, View>> identified;
  for (const auto& item : items) identified.emplace_back(std::string(id(item)), body(item));
  return makeForEachGroup(std::move(identified));
}

}  // namespace swiftui
