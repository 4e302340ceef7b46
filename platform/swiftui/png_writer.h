// The renderer's PNG writer: turns a Cairo ARGB32 canvas into PNG bytes (8-bit RGBA), set for
// speed, since a preview is written once, read once and thrown away. Called by the renderer on
// its drawing thread; it keeps no state, so any thread may call it with its own canvas.
#pragma once

#include <string>

#include "foundation/error.h"

typedef struct _cairo_surface cairo_surface_t;

namespace swiftui {

// PNG bytes of `surface` (an ARGB32 image surface). Cairo's premultiplied pixels are divided
// by their alpha with rounding: the same pixels Cairo's own PNG writer gives.
foundation::Result<std::string> encodePng(cairo_surface_t* surface);

}  // namespace swiftui
