/*
 * Walks a layout dump's view tree depth first and reports Text and Image views whose node is
 * marked truncated or whose frame leaves the widget's size. A decoration subtree is skipped as a
 * whole. Finding turns each result into JSON and into a one-line message, and both forms carry the
 * same text.
 */
#include "gallery/layout_findings.h"

namespace simdevice::gallery {
namespace {

using foundation::Json;

// Half a point of slack on each edge: a frame ending at 155.4 in a 155-wide widget is no finding,
// while one ending at 155.6 is.
constexpr double kTolerance = 0.5;

// Subtrees whose frames may reach past the widget's edges by design.
bool isDecoration(const Json& node) {
  const std::string kind = node.value("kind", "");
  const std::string role = node.value("role", "");
  if (role == "background" || role == "containerBackground") return true;
  if (kind == "ignoresSafeArea") return true;
  return kind == "aspectRatio" && node.value("contentMode", "") == "fill";
}

void visit(const Json& node, double width, double height, std::vector<Finding>& out) {
  // Returning here skips the decoration's whole subtree, so a Text inside a background is never
  // checked.
  if (!node.is_object() || isDecoration(node)) return;
  const std::string kind = node.value("kind", "");
  if (kind == "Text" || kind == "Image") {
    const Json frame = node.value("frame", Json::object());
    Finding f;
    f.view = kind;
    f.label = kind == "Text" ? node.value("text", "") : node.value("name", "");
    f.x = frame.value("x", 0.0);
    f.y = frame.value("y", 0.0);
    f.width = frame.value("width", 0.0);
    f.height = frame.value("height", 0.0);
    // A view that is both truncated and outside yields two findings with the same frame, cut text
    // first.
    if (node.value("truncated", false)) {
      f.kind = Finding::Kind::kCutText;
      out.push_back(f);
    }
    const bool outside = f.x < -kTolerance || f.y < -kTolerance ||
                         f.x + f.width > width + kTolerance || f.y + f.height > height + kTolerance;
    // A frame with no width or no height is never reported as overflowing, wherever it is placed.
    if (outside && f.width > 0 && f.height > 0) {
      f.kind = Finding::Kind::kOverflow;
      out.push_back(f);
    }
  }
  // Children are visited under every checked node, Text and Image included.
  if (auto it = node.find("children"); it != node.end() && it->is_array()) {
    for (const Json& child : *it) visit(child, width, height, out);
  }
}

}  // namespace

Json Finding::toJson() const {
  return Json{{"kind", kind == Kind::kCutText ? "cutText" : "overflow"},
              {"view", view},
              {"label", label},
              {"frame", {{"x", x}, {"y", y}, {"width", width}, {"height", height}}},
              {"message", describe()}};
}

std::string Finding::describe() const {
  if (kind == Kind::kCutText) return "cut text \"" + label + "\"";
  return view + " \"" + label + "\" overflows the widget";
}

std::vector<Finding> layoutFindings(const Json& dump) {
  std::vector<Finding> findings;
  // A dump without a size gives a 0 by 0 widget, so nearly every view with a size is reported as
  // overflowing.
  const Json size = dump.value("size", Json::object());
  visit(dump.value("root", Json::object()), size.value("width", 0.0), size.value("height", 0.0),
        findings);
  return findings;
}

}  // namespace simdevice::gallery
