// What a person checks first in a widget's picture, read from its layout dump: text whose
// lines were cut off, and views that reach outside the widget. Backgrounds that fill the widget
// and may be cropped on purpose (pictures scaled to fill, views that ignore the safe area,
// container backgrounds) are not findings. Pure functions over JSON.
#pragma once

#include <string>
#include <vector>

#include "foundation/json.h"

namespace simdevice::gallery {

struct Finding {
  enum class Kind { kCutText, kOverflow };
  Kind kind = Kind::kCutText;
  std::string view;                            // the view's kind: "Text", "Image"
  std::string label;                           // its text or picture name
  double x = 0, y = 0, width = 0, height = 0;  // its frame, in points within the widget

  foundation::Json toJson() const;
  // "cut text \"¡No pierdas tu racha!\"", "Image \"flame\" overflows the widget"
  std::string describe() const;
};

// The findings of a layout dump ({"size", "root"} as the renderer writes it). A frame may stick
// out by less than half a point (rounding) without being a finding.
std::vector<Finding> layoutFindings(const foundation::Json& dump);

}  // namespace simdevice::gallery
