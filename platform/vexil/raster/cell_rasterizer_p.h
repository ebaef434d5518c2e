// Exact-area scan conversion with signed cells.
//
// The idea is the one of the classic anti-aliasing scanline rasterizers:
// walk every edge through the pixel grid and record, for each pixel
// ("cell") it passes, how far it runs down the cell (cover) and how much of
// the cell lies to its right (area). Read left to right, a row's cells then
// give the exact winding area of every pixel: that of a cell from its own
// area plus the cover of all cells to its left, that of the pixels between
// two cells from the cover alone. The inside of a polygon costs one blend per
// pixel and no geometry.
//
// A cell keeps one sum, not cover and area: a part of an edge with cover c
// and area a in cell x adds 2 * kSubpixels * c - a to cell x and a to cell
// x + 1, so that a pixel's winding area is the plain running sum of the
// cells up to its own. The walk writes each cell a piece passes once (and
// the one after the piece), and the sweep reads one word per cell.
//
// Cells live in a dense buffer over a band of rows of the window, with one
// byte per group of sixteen cells (a cache line of them) marking the groups
// a piece wrote, a plain store where a bit would cost a read as well: no sorting, and the sweep jumps from marked group to marked
// group, compositing the runs of zero cells between written ones as spans,
// so the cost follows the edges' length and the pixels covered, not the
// window's area. The sweep clears what it reads,
// so the buffer is zero again for the next band without a pass of its own.
//
// Coordinates are 24.8 fixed point relative to the window, so that the walk
// is exact integer arithmetic and every build records the same cells.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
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

// Surfaces of more bytes than this have the pixels of a fill requested a
// few rows ahead of the sweep (CellRasterizer::CompositeRows). A smaller
// one stays in the last-level cache from fill to fill, where the
// processor's own prefetching keeps up and the requests only cost: the
// polygons of a 1024 x 768 or 2048 x 1536 painting fill 5-13 % faster
// without them, those of a 4096 x 3072 one 1.2-1.4 times slower.
constexpr int64_t kPrefetchSurfaceBytes = int64_t{24} << 20;

// Cells per band: a band holds as many rows as fit (at least one), so that
// a blob of a hundred pixels across is one band and the buffer stays in
// cache.
constexpr int32_t kBandCells = int32_t{1} << 15;

// Cells per row of the band buffer for a window `width` pixels wide: the
// pixels, the two cells right of them that a piece on the window's right
// side writes, rounded up to whole groups of sixteen (a cache line), which
// the sweep reads at once.
constexpr int32_t RowStride(int32_t width) {
  return (width + 2 + 15) & ~15;
}

// Rows per band for a window `width` pixels wide.
constexpr int32_t BandRows(int32_t width) {
  return kBandCells / RowStride(width) > 0 ? kBandCells / RowStride(width) : 1;
}

// Quotient and remainder by 2 |dx| for the full rows of an edge that runs
// further across than down (CellRasterizer::AddRowPiece's divisions): each
// such row's piece is one of two widths, dx0 or dx0 + 1 (the row step's
// quotient, and that plus its carry), so that a multiplier for each of the
// two divisors, found once per edge, takes the place of two divisions per
// row. With n below 2^26 and 2 dx at most 2^L, m = ceil(2^(26 + L) / 2 dx)
// gives n / (2 dx) = (n m) >> (26 + L) exactly: n m / 2^(26 + L) exceeds
// n / (2 dx) by less than 2^26 / 2^(26 + L) <= 1 / (2 dx), and the fraction
// of n / (2 dx) is at most 1 - 1 / (2 dx). A piece's numerators are below
// 2^17 + 2^24 (window coordinates stay below 2^24), n m below 2^54.
class FullRowDivisions {
 public:
  struct Piece {
    uint64_t multiplier;
    uint32_t shift, twiceDx, stepQuotient, stepRemainder;
    void Divide(uint32_t n, uint32_t& quotient, uint32_t& remainder) const {
      assert(n < (uint32_t{1} << 26));
      quotient = static_cast<uint32_t>((uint64_t{n} * multiplier) >> shift);
      remainder = n - quotient * twiceDx;
      assert(quotient == n / twiceDx);
    }
    void Step(uint32_t& quotient, uint32_t& remainder) const {
      quotient = stepQuotient;
      remainder = stepRemainder;
    }
  };

  explicit FullRowDivisions(uint32_t dx0) : dx0_(dx0) {
    for (uint32_t i = 0; i < 2; ++i) {
      Piece& p = pieces_[i];
      p.twiceDx = 2 * (dx0 + i);
      p.shift = 26 + static_cast<uint32_t>(std::bit_width(p.twiceDx - 1));
      p.multiplier = ((uint64_t{1} << p.shift) + p.twiceDx - 1) / p.twiceDx;
      const uint32_t step = 2 * static_cast<uint32_t>(kSubpixels) * static_cast<uint32_t>(kSubpixels);
      p.Divide(step, p.stepQuotient, p.stepRemainder);
    }
  }
  // The division for a piece dx across and dy (kSubpixels) high.
  const Piece& operator()(uint32_t dx, uint32_t dy) const {
    assert(dy == static_cast<uint32_t>(kSubpixels) && dx - dx0_ <= 1);
    (void)dy;
    return pieces_[dx - dx0_];
  }

 private:
  uint32_t dx0_;
  Piece pieces_[2];
};


// Stored top to bottom (y0 < y1); sign is +1 for an edge that ran down.
// Window coordinates fit 32 bits (at most 2^24 across and 2^30 down), so
// that an edge takes 20 bytes: a fill's edges stay in fewer cache lines
// while a batch of fills waits to be composited band by band.
struct Edge {
  int32_t x0, y0, x1, y1;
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
  // Inline: the clipper adds every edge of every fill through it.
  void AddLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    assert(x0 >= 0 && x1 >= 0 && x0 <= width_ * kSubpixels && x1 <= width_ * kSubpixels);
    assert(y0 >= 0 && y1 >= 0 && y0 <= height_ * kSubpixels && y1 <= height_ * kSubpixels);
    if (y0 == y1) return;  // a horizontal edge winds nothing
    Append(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
           static_cast<int32_t>(y1), sorted_, lastTop_);
  }

  // AddLine for the edges of the closed contour of `count` points xy[0],
  // xy[1], ... ((x, y) pairs in fixed point, inside the window): from each
  // point to the next and from the last to the first, those of them for
  // which keep(j, k) holds, j and k being their points. The list's order
  // is tracked in registers meanwhile.
  template <typename Keep>
  void AddContour(const int32_t* xy, uint32_t count, const Keep& keep) {
    bool sorted = sorted_;
    int64_t lastTop = lastTop_;
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t k = j + 1 < count ? j + 1 : 0;
      const int32_t ax = xy[2 * j], ay = xy[2 * j + 1];
      const int32_t bx = xy[2 * k], by = xy[2 * k + 1];
      if (ay == by || !keep(j, k)) continue;
      Append(ax, ay, bx, by, sorted, lastTop);
    }
    sorted_ = sorted;
    lastTop_ = lastTop;
  }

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
  // The edge from (ax, ay) to (bx, by), not horizontal, kept downward
  // whatever its direction, so that an edge and its reverse record exactly
  // opposite cells. The ends of an upward edge are swapped by a mask (a
  // compiler makes a branch of a choice), as the directions of a contour's
  // edges follow no pattern a processor predicts.
  static Edge Downward(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const int32_t up = -static_cast<int32_t>(ay > by);  // all ones for an upward edge
    const int32_t swapX = (ax ^ bx) & up, swapY = (ay ^ by) & up;
    return Edge{ax ^ swapX, ay ^ swapY, bx ^ swapX, by ^ swapY, 1 | up};
  }

  // Appends the edge from (ax, ay) to (bx, by), not horizontal, downward;
  // `sorted` and `lastTop` track the list's order (the members, or a
  // caller's copies held in registers over a contour).
  void Append(int32_t ax, int32_t ay, int32_t bx, int32_t by, bool& sorted, int64_t& lastTop) {
    const int64_t top = std::min(ay, by);
    sorted = sorted & (lastTop <= top);  // bitwise: no branch on either
    lastTop = top;
    edges_.push_back(Downward(ax, ay, bx, by));
  }

  int32_t width_ = 0;
  int32_t height_ = 0;
  bool sorted_ = true;
  int64_t lastTop_ = INT64_MIN;  // the top of the edge added last
  int64_t tallest_ = -1;  // the largest y1 - y0 once sorted; -1 before
  std::vector<Edge> edges_;
};

class CellRasterizer {
 public:
  // Rasterizes the edges band by band and composites `color` onto their
  // window, whose top-left pixel is at `origin`. Sorts the edges when the
  // window takes more than one band. `prefetch` as for CompositeRows.
  void Composite(EdgeList& edges, uint8_t* origin, int32_t rowBytes,
                 const PremultipliedColor& color, bool prefetch = true);

  // The same for the window's rows [firstRow, endRow) alone, each exactly as
  // the whole pass would composite it: the walk cuts an edge at a band's top
  // where a single pass would. `origin` is still the window's top-left pixel.
  // Pixels that a fill meets cold are requested a few rows ahead; pixels
  // already in cache (a band of a batch) are not.
  void CompositeRows(const EdgeList& edges, int32_t firstRow, int32_t endRow, uint8_t* origin,
                     int32_t rowBytes, const PremultipliedColor& color, bool prefetch = true);

 private:
  // Sixteen cells to a group, whose mark is one byte; a row's marks take
  // markStride_ bytes, whole groups of sixteen. Not a character type, so
  // that the compiler need not assume a mark's store changes anything else.
  static constexpr int32_t kGroupBits = 4;
  enum class Mark : uint8_t { kClear = 0, kWritten = 1 };
  // One band row's cells and group marks, as the walk writes them, and the
  // distances to the next row's, held by the walk in registers. Sums modulo
  // 2^32: see coverage_sweep.cpp.
  struct RowCells {
    uint32_t* cells;
    Mark* marks;
    int32_t stride;
    int32_t markStride;
  };

  RowCells RowAt(int32_t row) {
    const size_t r = static_cast<size_t>(row - bandFirstRow_);
    return RowCells{cellBase_ + r * static_cast<size_t>(stride_),
                    marks_.data() + r * static_cast<size_t>(markStride_), stride_, markStride_};
  }
  static void NextRow(RowCells& row) {
    row.cells += row.stride;
    row.marks += row.markStride;
  }
  // Marks the groups of cells [first, last] as written: the first and the
  // last group by a store each, those between (a piece longer than a group)
  // by a loop, which a compiler would make a call of.
  static void MarkWritten(const RowCells& row, int32_t first, int32_t last) {
    const int32_t firstGroup = first >> kGroupBits, lastGroup = last >> kGroupBits;
    row.marks[firstGroup] = Mark::kWritten;
    row.marks[lastGroup] = Mark::kWritten;
    if (lastGroup - firstGroup > 1) {
      for (int32_t g = firstGroup + 1; g < lastGroup; ++g) row.marks[g] = Mark::kWritten;
    }
  }

  // x where an edge crosses the top and the bottom of a row, and what
  // steps it to the next row: quotient and remainder of the exact value.
  struct RowStep {
    uint32_t x, xb, remainder;
    uint32_t stepQuotient, stepRemainder, divisor;
    // The carry as arithmetic (a compiler would branch on it): the
    // remainder less the divisor, read as signed, is negative without one
    // (the divisor is at most 2^31).
    void Next() {
      x = xb;
      const uint32_t below = remainder + stepRemainder - divisor;
      const uint32_t noCarry = static_cast<uint32_t>(static_cast<int32_t>(below) >> 31);
      xb += stepQuotient + 1 + noCarry;
      remainder = below + (divisor & noCarry);
    }
  };

  void PrefetchRow(const uint8_t* line, const Mark* marks) const;
  // The part of an edge in rows [firstRow, endRow) of the band; of each of
  // `count` edges, or of those up to the first that starts below the rows
  // when they are sorted by their top.
  void WalkEdge(const Edge& edge, int32_t firstRow, int32_t endRow);
  void WalkEdges(const Edge* edges, size_t count, int32_t firstRow, int32_t endRow, bool sorted);
  void WalkPart(const Edge& edge, int32_t firstRow, int32_t endRow);
  template <bool kRightward>
  void WalkRows(const Edge& edge, int32_t first, int32_t last);
  template <bool kRightward, int kSign>
  void AddSteepPiece(const RowCells& row, int32_t xa, int32_t xb, int32_t dy, int32_t sign);
  template <bool kRightward, int kSign>
  void SteepRows(RowCells& row, RowStep& at, int32_t count);
  template <bool kRightward, typename Division>
  void AddRowPiece(const RowCells& row, int32_t xa, int32_t xb, int32_t dy, int32_t sign,
                   const Division& divide);
  void SweepRow(uint8_t* line, uint32_t* cells, Mark* marks, const EdgePixelBlender& edge,
                const SourcePixel& full);
  static uint32_t SweepFour(uint8_t* pixels, uint32_t* cells, uint32_t sum,
                            const EdgePixelBlender& edge);

  int32_t width_ = 0;
  int32_t bandRows_ = 0;
  int32_t bandFirstRow_ = 0;
  int32_t stride_ = 0;           // RowStride(width_)
  int32_t markStride_ = 0;       // group marks per row, a multiple of 16
  std::vector<size_t> active_;   // edges reaching the current band
  std::vector<uint32_t> cells_;  // bandRows_ x stride_ from cellBase_, zero outside a band's walk
  uint32_t* cellBase_ = nullptr;  // cells_'s first 64-byte boundary (CompositeRows)
  std::vector<Mark> marks_;      // bandRows_ x markStride_, likewise
};

}  // namespace vexil::raster
