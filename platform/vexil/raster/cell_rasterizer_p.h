// Exact-area scan conversion with signed cover/area cells.
//
// The idea is the one of the classic anti-aliasing scanline rasterizers
// (libart's sorted vector paths, refined in FreeType's "smooth" renderer and
// in AGG): walk every edge through the pixel grid and record, for each pixel
// ("cell") it passes, how far it runs down the cell (cover) and how much of
// the cell lies to its right (area). A row's cells sorted by x then give the
// exact winding area of every pixel: that of a cell from its own area plus
// the cover of all cells to its left, and that of the pixels between two
// cells from the cover alone, so the inside of a polygon costs one blend per
// pixel and no per-pixel geometry.
//
// Coordinates are 24.8 fixed point relative to a window of the surface, so
// that the walk is exact integer arithmetic and every build records the same
// cells; cells are stored sparsely (only those an edge touches), so the cost
// follows the edges' length and the pixels covered, not the surface size.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vexil/raster/span_compositor_p.h"

namespace vexil::raster {

constexpr int kSubpixelBits = 8;
constexpr int64_t kSubpixels = int64_t{1} << kSubpixelBits;

// Largest window side in pixels. Window coordinates then stay below 2^30 in
// fixed point, so the products of the walk stay below 2^61.
constexpr int32_t kMaxWindow = int32_t{1} << 22;

class CellRasterizer {
 public:
  // Starts a polygon in a window of width x height pixels (1..kMaxWindow).
  void Begin(int32_t width, int32_t height);

  // Adds one edge, window-relative, in fixed point, inside
  // [0, width * kSubpixels] x [0, height * kSubpixels], in either direction.
  void AddLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1);

  // Turns the cells into coverage row by row and composites `color` onto
  // the window, whose top-left pixel is at `origin`.
  void Composite(uint8_t* origin, int32_t rowBytes, const PremultipliedColor& color);

 private:
  struct Cell {
    int32_t x, y;
    int64_t cover;  // signed height run through the cell, in subpixels
    int64_t area;   // signed 2 * (x-offset sum) * height, see AddRowPiece
  };

  void AddRowPiece(int32_t row, int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t sign);
  void Accumulate(int64_t x, int32_t y, int64_t cover, int64_t area);
  void FlushCurrent();
  void SortCellsByRow();
  void CompositeRow(uint8_t* line, const Cell* begin, const Cell* end,
                    const PremultipliedColor& color, const SourcePixel& full);

  int32_t width_ = 0;
  int32_t height_ = 0;
  // Consecutive contributions to one cell are summed here before the cell
  // is stored: an edge usually stays in a cell for several pieces.
  Cell current_{};
  bool hasCurrent_ = false;
  std::vector<Cell> cells_;
  std::vector<Cell> sorted_;
  std::vector<int32_t> rowEnd_;
};

}  // namespace vexil::raster
