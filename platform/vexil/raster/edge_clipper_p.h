// Clipping of device-space edges to the rasterizer's window, in double, before
// anything becomes an integer: coordinates far outside the surface (up to the
// float range) are cut back to the window's sides, so no conversion ever
// overflows.
#pragma once

#include <cstdint>

#include "platform/vexil/raster/cell_rasterizer_p.h"

namespace vexil::raster {

// Pixels [left, left + width) x [top, top + height) of the surface.
struct ClipWindow {
  int32_t left, top;
  int32_t width, height;  // 1..kMaxWindowWidth, 1..kMaxWindowHeight
};

// Adds the parts of the finite edge (x0, y0) -> (x1, y1) that affect pixels
// of the window to `edges`: parts above or below it are dropped, and so are
// parts right of it; parts left of it become a vertical edge on its left side,
// which winds the pixels to its right as the original did.
void ClipEdgeToWindow(const ClipWindow& window, float x0, float y0, float x1, float y1,
                      EdgeList& edges);

// The same for every edge of the closed contour of `count` finite points
// xy[0], xy[1], ... (x, y pairs), in their order: the edges that
// ClipEdgeToWindow would add, each point converted once when the whole
// contour lies in the window (as it does in the window of its bounding box).
void ClipContourToWindow(const ClipWindow& window, const float* xy, uint32_t count,
                         EdgeList& edges);

}  // namespace vexil::raster
