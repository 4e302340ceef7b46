// Painting a large picture without holding it decoded: its rows are decoded a band at a time
// and each band painted where it belongs. A widget's background at 3x is as large as the canvas
// (a medium one is 2.2 MB decoded); drawing it in bands keeps the process's peak memory at one
// canvas instead of two. The pixels are those of Cairo's own PNG reader painted whole.
#pragma once

#include <string>

typedef struct _cairo cairo_t;

namespace swiftui {

// Where bands may end: between picture rows `firstCut` and `lastCut` (picture rows, from its
// top). A band edge crossing a slanted or curved edge of the clip can move that edge's
// antialiasing by one level in a pixel, so the caller keeps cuts out of the rows its clip is
// curved in; straight vertical and horizontal edges of the clip are cut exactly.
struct BandCuts {
  int rows = 32;  // the usual band height
  int firstCut = 0;
  int lastCut = 1 << 30;
};

// Paints the PNG file at `path` into `cr`'s target with the picture's pixels landing one for one
// on device pixels at the current user origin (the caller has checked that the transformation
// is a whole-pixel translation), through `cr`'s clip, a band of rows at a time, as
// cairo_set_source_surface + CAIRO_FILTER_GOOD + CAIRO_EXTEND_PAD + a fill of the picture's
// rectangle would. Answers false, having painted nothing, for a file it does not paint this way:
// other than 8-bit RGB or RGBA, interlaced, with a chunk that changes its pixels (palette,
// transparency, gamma or colour profile), or damaged. The caller then decodes it whole.
//
// A file is first read whole to check it, so that a damaged one paints nothing; `checkedBefore`
// skips that reading for a file this process has already painted this way (a bundle's pictures
// do not change under a running process).
bool paintPngInBands(cairo_t* cr, const std::string& path, const BandCuts& cuts = {},
                     bool checkedBefore = false);

}  // namespace swiftui
