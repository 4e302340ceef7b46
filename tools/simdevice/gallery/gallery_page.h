// The gallery's outputs once every picture is drawn: `index.html`, one self-contained page (no
// script or style from elsewhere) with a section per widget, a block per state and, for each
// variant, the picture, a link to its layout dump, an outline of that dump and a red mark on
// every finding; and `gallery.json`, the same in machine form for tests and tools.
#pragma once

#include <string>
#include <vector>

#include "foundation/json.h"
#include "gallery/gallery_states.h"
#include "gallery/layout_findings.h"

namespace simdevice::gallery {

struct Picture {
  const Variant* variant = nullptr;
  std::string png;     // relative to the gallery folder
  std::string layout;  // relative to the gallery folder
  double width = 0;    // points
  double height = 0;
  double scale = 1;
  foundation::Json entry;  // the entry drawn
  foundation::Json dump;   // the layout dump (null when the render failed)
  std::vector<Finding> findings;
  std::string error;  // why there is no picture
};

struct StateResult {
  const State* state = nullptr;
  std::vector<Picture> pictures;  // in variant order
};

foundation::Json galleryJson(const std::vector<StateResult>& results);
std::string galleryPage(const std::vector<StateResult>& results);

}  // namespace simdevice::gallery
