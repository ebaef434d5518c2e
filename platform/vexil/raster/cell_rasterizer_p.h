// Exact-area scan conversion with signed cover/area cells.
//
// The idea is the one of the classic anti-aliasing scanline rasterizers
// (libart's sorted vector paths, refined in FreeType's "smooth" renderer and
// in AGG): walk every edge through the pixel grid and record, for each pixel
// ("cell") it passes, how far it runs down the cell (cover) and how much of
// the cell lies to its right (area). Read left to right, a row's cells then
// give the exact winding area of every pixel: that of a cell from its own
// area plus the cover of all cells to its left, that of the pixels between
// two cells from the cover alone. The inside of a polygon costs one blend per
// pixel and no geometry.
//
// Cells live in a dense buffer over a band of rows of the window, with one
// bit per cell marking the ones an edge touched (Blend2D keeps its cells the
// same way): no sorting, and the sweep jumps from touched cell to touched
// cell, compositing the runs between them as spans, so the cost follows the
// edges' length and the pixels covered, not the window's area. The sweep
// clears what it reads, so the buffer is zero again for the next band
// without a pass of its own.
//
// Coordinates are 24.8 fixed point relative to the window, so that the walk
// is exact integer arithmetic and every build records the same cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vexil/raster/span_compositor_p.h"

namespace vexil::raster {

constexpr int kSubpixelBits = 8;
constexpr int64_t kSubpixels = int64_t{1} << kSubpixelBits;

// Largest window: a wider polygon is filled window by window. With these,
// fixed-point coordinates stay below 2^24 (x) and 2^30 (y), and every product
// of the walk below 2^56.
constexpr int32_t kMaxWindowWidth = int32_t{1} << 16;
constexpr int32_t kMaxWindowHeight = int32_t{1} << 22;

// Cells per band: a band holds as many rows as fit (at least one), so that
// a blob of a hundred pixels across is one band and the buffer stays in
// cache.
constexpr int32_t kBandCells = int32_t{1} << 15;

// Stored top to bottom (y0 < y1); sign is +1 for an edge that ran down.
struct Edge {
  int64_t x0, y0, x1, y1;
  int32_t sign;
};

// One polygon's edges in a window: a fill once mapped and clipped. Kept apart
// from the cells, so that a fill can be made ready once and then composited a
// range of rows at a time, by any thread with a CellRasterizer of its own.
class EdgeList {
 public:
  // Starts a polygon in a window of width x height pixels.
  void Begin(int32_t width, int32_t height);

  // Adds one edge, window-relative, in fixed point, inside
  // [0, width * kSubpixels] x [0, height * kSubpixels], in either direction.
  void AddLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1);

  // Orders the edges by their top, so that a range of rows reads only the
  // edges that reach it: those from the first whose top lies less than the
  // tallest edge's height above the range.
  void SortByTop();

  // Sorts the edges when the window takes more than one band of cells, as
  // a pass over it in bands needs: a smaller window is one band, whose walk
  // reads every edge once whatever their order, and any range of its rows
  // is within that band.
  void SortIfSeveralBands();

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool empty() const { return edges_.empty(); }
  // Where the edges are stored, and their size, for a prefetch.
  const void* data() const { return edges_.data(); }
  size_t bytes() const { return edges_.size() * sizeof(Edge); }

 private:
  friend class CellRasterizer;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool sorted_ = true;
  int64_t tallest_ = -1;  // the largest y1 - y0 once sorted; -1 before
  std::vector<Edge> edges_;
};

class CellRasterizer {
 public:
  // Rasterizes the edges band by band and composites `color` onto their
  // window, whose top-left pixel is at `origin`. Sorts the edges when the
  // window takes more than one band.
  void Composite(EdgeList& edges, uint8_t* origin, int32_t rowBytes,
                 const PremultipliedColor& color);

  // The same for the window's rows [firstRow, endRow) alone, each exactly as
  // the whole pass would composite it: the walk cuts an edge at a band's top
  // where a single pass would. `origin` is still the window's top-left pixel.
  // Pixels that a fill meets cold are requested a few rows ahead; pixels
  // already in cache (a band of a batch) are not.
  void CompositeRows(const EdgeList& edges, int32_t firstRow, int32_t endRow, uint8_t* origin,
                     int32_t rowBytes, const PremultipliedColor& color, bool prefetch = true);

 private:
  // Sums of the contributions, modulo 2^32: see coverage_sweep.cpp. Cover
  // and area side by side, so that the walk touches one cache line per cell
  // and the sweep reads four cells with two loads.
  struct Cell {
    uint32_t cover;  // signed height run through the cell, in subpixels
    uint32_t area;   // signed 2 * x-offset * height sums, see AddRowPiece
  };
  // The cells an edge touched in one row lie in [first, last]; the sweep
  // reads only the touched-bit words of that extent and leaves it empty
  // (first > last) again.
  struct RowExtent {
    int32_t first, last;
  };
  static constexpr RowExtent kEmptyExtent{INT32_MAX, -1};
  // One band row's cells, touched bits and extent, as the walk writes them.
  struct RowCells {
    Cell* cells;
    uint64_t* touched;
    RowExtent* extent;
  };

  RowCells RowAt(int32_t row) {
    const size_t r = static_cast<size_t>(row - bandFirstRow_);
    return RowCells{cells_.data() + r * static_cast<size_t>(width_),
                    touched_.data() + r * static_cast<size_t>(wordsPerRow_), extents_.data() + r};
  }
  void NextRow(RowCells& row) const {
    row.cells += width_;
    row.touched += wordsPerRow_;
    row.extent += 1;
  }
  static void Accumulate(const RowCells& row, int32_t x, int32_t cover, int32_t area) {
    row.cells[x].cover += static_cast<uint32_t>(cover);
    row.cells[x].area += static_cast<uint32_t>(area);
    row.touched[x >> 6] |= uint64_t{1} << (x & 63);
  }
  static void Extend(const RowCells& row, int32_t first, int32_t last) {
    if (first < row.extent->first) row.extent->first = first;
    if (last > row.extent->last) row.extent->last = last;
  }

  void PrefetchRow(const uint8_t* line, const RowExtent& extent) const;
  void WalkEdge(const Edge& edge, int32_t firstRow, int32_t endRow);
  template <bool kRightward>
  void WalkRows(const Edge& edge, int32_t first, int32_t last);
  template <bool kRightward>
  void AddRowPiece(const RowCells& row, int32_t xa, int32_t xb, int32_t dy, int32_t sign);
  void SweepRow(uint8_t* line, Cell* cells, uint64_t* touched, RowExtent& extent,
                const EdgePixelBlender& edge, const SourcePixel& full);
  static uint32_t SweepFour(uint8_t* pixels, Cell* cells, uint32_t cover,
                            const EdgePixelBlender& edge);

  int32_t width_ = 0;
  int32_t bandRows_ = 0;
  int32_t bandFirstRow_ = 0;
  int32_t wordsPerRow_ = 0;
  std::vector<size_t> active_;     // edges reaching the current band
  std::vector<Cell> cells_;        // bandRows_ x width_, zero outside a band's walk
  std::vector<uint64_t> touched_;  // bandRows_ x wordsPerRow_, likewise
  std::vector<RowExtent> extents_; // bandRows_, empty likewise
};

}  // namespace vexil::raster
