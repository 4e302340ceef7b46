// Searches a view layout dump (the JSON of `widget render --layout` and swiftui::layoutDump) in
// tests: every node of a kind, depth first.
#pragma once

#include <string_view>
#include <vector>

#include "foundation/json.h"

namespace testsupport {

// Calls `visit` on `node` and then on its children, depth first.
template <typename Visit>
void forEachNode(const foundation::Json& node, Visit&& visit) {
  visit(node);
  if (auto it = node.find("children"); it != node.end()) {
    for (const auto& child : *it) forEachNode(child, visit);
  }
}

// Every node of that kind under the dump's root, depth first.
inline std::vector<foundation::Json> nodesOfKind(const foundation::Json& dump,
                                                 std::string_view kind) {
  std::vector<foundation::Json> found;
  forEachNode(dump.at("root"), [&](const foundation::Json& n) {
    if (n.value("kind", "") == kind) found.push_back(n);
  });
  return found;
}

}  // namespace testsupport
