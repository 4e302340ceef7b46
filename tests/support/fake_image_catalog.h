// A picture catalogue for view and layout tests: the point sizes of a few named pictures and no
// pixels, so that layouts are worked out without the extension's compiled assets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "swiftui/image_catalog.h"

namespace testsupport {

class FakeImageCatalog final : public swiftui::ImageCatalog {
 public:
  // A name, or a prefix ending in '*' ("streakBg_*"), with its size in points; the first that
  // matches answers. Every other picture is missing.
  struct Picture {
    std::string name;
    swiftui::Size size;
  };
  explicit FakeImageCatalog(std::vector<Picture> pictures) : pictures_(std::move(pictures)) {}

  std::optional<swiftui::Size> pointSize(std::string_view name) override;
  std::optional<Rendition> rendition(std::string_view, int) override { return std::nullopt; }

 private:
  std::vector<Picture> pictures_;
};

}  // namespace testsupport
