/*
 * Turns a LayoutResult into JSON: the canvas size, the widget URL or null, and the node tree. Each
 * node's properties are merged with its kind, its rounded frame and, if it has any, its children
 * in order.
 */
#include "swiftui/layout_dump.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace swiftui {
namespace {

nlohmann::json rounded(double v) {
  // JSON has no infinity, so infinite lengths become strings.
  if (std::isinf(v)) return v > 0 ? "infinity" : "-infinity";
  // Rounds to thousandths: 12.34567 becomes 12.346.
  return std::round(v * 1000) / 1000;
}

nlohmann::json nodeJson(const LayoutNode& node) {
  // Kind and frame are written after the properties, so they replace properties with the same key.
  nlohmann::json j = *node.properties;
  j["kind"] = node.kind;
  j["frame"] = {{"x", rounded(node.frame.x)},
                {"y", rounded(node.frame.y)},
                {"width", rounded(node.frame.width)},
                {"height", rounded(node.frame.height)}};
  if (!node.children.empty()) {
    j["children"] = nlohmann::json::array();
    for (const auto& c : node.children) j["children"].push_back(nodeJson(c));
  }
  return j;
}

}  // namespace

nlohmann::json layoutDump(const LayoutResult& result) {
  return {
      {"size", {{"width", rounded(result.size.width)}, {"height", rounded(result.size.height)}}},
      {"widgetURL", result.widgetURL ? nlohmann::json(*result.widgetURL) : nullptr},
      {"root", nodeJson(result.root)}};
}

}  // namespace swiftui
