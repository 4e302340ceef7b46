/*
 * Looks up a picture's point size by scanning the configured pictures in order, the first match
 * answering.
 */
#include "support/fake_image_catalog.h"

namespace testsupport {

std::optional<swiftui::Size> FakeImageCatalog::pointSize(std::string_view name) {
  for (const Picture& p : pictures_) {
    const std::string_view pattern = p.name;
    // A trailing '*' compares only the part before it, so "bg_*" matches "bg_2".
    const bool matches =
        !pattern.empty() && pattern.back() == '*'
            ? name.substr(0, pattern.size() - 1) == pattern.substr(0, pattern.size() - 1)
            : name == pattern;
    if (matches) return p.size;
  }
  return std::nullopt;
}

}  // namespace testsupport
