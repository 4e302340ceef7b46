// The node behind a View: one struct for every kind, read by the layout engine only. Not part of
// the public toolkit surface; widget code uses view.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "swiftui/view.h"

namespace swiftui {

enum class NodeKind {
  kEmpty,
  kVStack,
  kHStack,
  kZStack,
  kSpacer,
  kText,
  kImage,
  kColor,
  kReader,
  kForEach,
  kFixedFrame,
  kFlexibleFrame,
  kPadding,
  kAspectRatio,
  kBackground,
  kClip,
  kIgnoresSafeArea,
  kEnvironment,
  kLink,
  kWidgetURL,
  kContainerBackground,
};

std::string_view kindName(NodeKind kind);

// The environment changes an environment node applies to its content.
struct EnvironmentPatch {
  std::optional<Font> font = {};
  std::optional<Color> foreground = {};
  std::optional<double> tracking = {};
  std::optional<TextAlignment> multilineAlignment = {};
  std::optional<ColorScheme> colorScheme = {};
};

struct Node {
  NodeKind kind = NodeKind::kEmpty;
  // Stacks and ForEach: the children; modifiers: children[0] is the content, and for
  // background / containerBackground children[1] is the background.
  std::vector<View> children;
  std::vector<std::string> ids;  // ForEach: one per child

  // Stacks, frames, background.
  Alignment alignment;
  std::optional<double> spacing;
  // Spacer.
  std::optional<double> minLength;
  // Text.
  std::string text;
  bool verbatim = false;
  std::vector<TextArgument> arguments;
  // Image.
  std::string imageName;
  bool resizable = false;
  // Color view.
  Color color;
  // Frames.
  std::optional<double> width;
  std::optional<double> height;
  FlexibleFrame flexible;
  // Padding.
  EdgeInsets insets;
  // Aspect ratio.
  ContentMode contentMode = ContentMode::kFit;
  std::optional<double> ratio;
  // Environment.
  EnvironmentPatch environment;
  // Link, widgetURL.
  std::string url;
  // Reader.
  std::function<View(Size)> reader;
};

}  // namespace swiftui
