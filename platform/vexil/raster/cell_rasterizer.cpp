// The edge walk of the cell rasterizer: each edge is cut at every row
// boundary and each row piece at every column boundary; every cut point is
// the line's exact value there rounded to the nearest subpixel (halves up),
// found by stepping quotient and remainder rather than rounding a slope, so
// that a band starting in the middle of an edge cuts it where a single pass
// would.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <utility>

#include "platform/vexil/raster/cell_rasterizer_p.h"

namespace vexil::raster {

namespace {

// n / d rounded toward minus infinity, with remainder in [0, d).
struct FloorQuotient {
  int64_t quotient;
  int64_t remainder;
};

FloorQuotient FloorDivide(int64_t n, int64_t d) {
  assert(d > 0);
  FloorQuotient r{n / d, n % d};
  if (r.remainder < 0) {
    r.quotient -= 1;
    r.remainder += d;
  }
  return r;
}

void Advance(FloorQuotient& at, const FloorQuotient& step, int64_t d) {
  at.quotient += step.quotient;
  at.remainder += step.remainder;
  if (at.remainder >= d) {
    at.remainder -= d;
    at.quotient += 1;
  }
}

}  // namespace

void EdgeList::Begin(int32_t width, int32_t height) {
  assert(width > 0 && width <= kMaxWindowWidth && height > 0 && height <= kMaxWindowHeight);
  width_ = width;
  height_ = height;
  sorted_ = true;
  tallest_ = -1;
  edges_.clear();
}

void EdgeList::AddLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  assert(x0 >= 0 && x1 >= 0 && x0 <= width_ * kSubpixels && x1 <= width_ * kSubpixels);
  assert(y0 >= 0 && y1 >= 0 && y0 <= height_ * kSubpixels && y1 <= height_ * kSubpixels);
  if (y0 == y1) return;  // a horizontal edge winds nothing
  sorted_ = sorted_ && (edges_.empty() || edges_.back().y0 <= std::min(y0, y1));
  // Kept downward whatever the direction, so that an edge and its reverse
  // record exactly opposite cells.
  if (y0 < y1) {
    edges_.push_back(Edge{x0, y0, x1, y1, 1});
  } else {
    edges_.push_back(Edge{x1, y1, x0, y0, -1});
  }
}

void EdgeList::SortByTop() {
  if (!sorted_) {
    std::sort(edges_.begin(), edges_.end(),
              [](const Edge& l, const Edge& r) { return l.y0 < r.y0; });
    sorted_ = true;
  }
  tallest_ = 0;
  for (const Edge& e : edges_) tallest_ = std::max(tallest_, e.y1 - e.y0);
}

void EdgeList::SortIfSeveralBands() {
  if (kBandCells / width_ < height_) SortByTop();
}

// One piece of an edge inside one row, going down by dy from x = xa to
// x = xb, rightward (xb >= xa) or leftward (xb <= xa) as the whole edge runs.
// Within a cell whose left side is at X, a part from (x1, y1) to (x2, y2)
// adds cover y2 - y1 and area (x1 - X + x2 - X) * (y2 - y1): twice the
// width-weighted height, so that the part of the cell right of it is
// 2 * kSubpixels * cover - area.
//
// Window coordinates stay below 2^24 subpixels and a piece is at most one
// row high, so everything here fits 32 bits: a cover is at most 256, an area
// at most 2 * 256 * 256, and the numerators of the column crossings below
// 2 * 256 * 256 + 2^24.
template <bool kRightward>
__attribute__((always_inline)) inline void CellRasterizer::AddRowPiece(const RowCells& row,
                                                                       int32_t xa, int32_t xb,
                                                                       int32_t dy, int32_t sign) {
  assert(dy > 0 && dy <= kSubpixels && (kRightward ? xb >= xa : xb <= xa));
  if (xa == xb) {
    const int32_t cell = xa >> kSubpixelBits;
    // Only a vertical piece on the window's right side lies at or right of
    // it, and it reaches no pixel inside.
    if (cell >= width_) return;
    const int32_t fx = xa & (kSubpixels - 1);
    Accumulate(row, cell, sign * dy, sign * 2 * fx * dy);
    Extend(row, cell, cell);
    return;
  }
  // A piece that starts or ends on a column boundary belongs to the cell on
  // the side it runs into.
  int32_t cell = kRightward ? xa >> kSubpixelBits : (xa - 1) >> kSubpixelBits;
  const int32_t lastCell = kRightward ? (xb - 1) >> kSubpixelBits : xb >> kSubpixelBits;
  assert(cell >= 0 && cell < width_ && lastCell >= 0 && lastCell < width_);
  const int32_t fx = xa - (cell << kSubpixelBits);
  if (cell == lastCell) {
    const int32_t fxEnd = xb - (cell << kSubpixelBits);
    Accumulate(row, cell, sign * dy, sign * (fx + fxEnd) * dy);
    Extend(row, cell, cell);
    return;
  }
  if (kRightward) {
    Extend(row, cell, lastCell);
  } else {
    Extend(row, lastCell, cell);
  }
  // y at column boundary X: ya + round(|X - xa| * dy / |dx|), that is
  // ya + floor((2 |X - xa| dy + |dx|) / 2 |dx|), stepped from boundary to
  // boundary by quotient and remainder.
  const uint32_t dx = static_cast<uint32_t>(kRightward ? xb - xa : xa - xb);
  const uint32_t twiceDx = 2 * dx;
  const uint32_t firstNumerator =
      2 * static_cast<uint32_t>(kRightward ? kSubpixels - fx : fx) * static_cast<uint32_t>(dy) + dx;
  uint32_t atQuotient = firstNumerator / twiceDx;
  uint32_t atRemainder = firstNumerator % twiceDx;
  constexpr int32_t kEntry = kRightward ? 0 : kSubpixels;  // fx where the next cell is entered
  constexpr int32_t kExit = kSubpixels - kEntry;
  constexpr int32_t kDirection = kRightward ? 1 : -1;
  // The first cell, from fx to its exit side.
  int32_t y = static_cast<int32_t>(atQuotient);  // relative to the piece's top
  assert(y >= 0 && y <= dy);
  Accumulate(row, cell, sign * y, sign * (fx + kExit) * y);
  cell += kDirection;
  if (cell != lastCell) {
    // Cells crossed from side to side: entry + exit = kSubpixels.
    const uint32_t stepNumerator = 2 * static_cast<uint32_t>(kSubpixels) * static_cast<uint32_t>(dy);
    const uint32_t stepQuotient = stepNumerator / twiceDx;
    const uint32_t stepRemainder = stepNumerator % twiceDx;
    const int32_t across = sign * kSubpixels;
    do {
      atQuotient += stepQuotient;
      atRemainder += stepRemainder;
      if (atRemainder >= twiceDx) {
        atRemainder -= twiceDx;
        atQuotient += 1;
      }
      const int32_t yc = static_cast<int32_t>(atQuotient);
      assert(yc >= y && yc <= dy);
      const int32_t h = yc - y;
      Accumulate(row, cell, sign * h, across * h);
      y = yc;
      cell += kDirection;
    } while (cell != lastCell);
  }
  const int32_t fxEnd = xb - (cell << kSubpixelBits);
  Accumulate(row, cell, sign * (dy - y), sign * (kEntry + fxEnd) * (dy - y));
}

// Rows [first, last] of an edge that runs rightward (or straight down) or
// leftward all its length.
template <bool kRightward>
void CellRasterizer::WalkRows(const Edge& edge, int32_t first, int32_t last) {
  const int32_t edgeFirst = static_cast<int32_t>(edge.y0 >> kSubpixelBits);
  const int32_t edgeLast = static_cast<int32_t>((edge.y1 - 1) >> kSubpixelBits);
  const int32_t sign = edge.sign;
  RowCells row = RowAt(first);
  if (edgeFirst == edgeLast) {
    AddRowPiece<kRightward>(row, static_cast<int32_t>(edge.x0), static_cast<int32_t>(edge.x1),
                            static_cast<int32_t>(edge.y1 - edge.y0), sign);
    return;
  }
  const int64_t dx = edge.x1 - edge.x0;
  const int64_t dy = edge.y1 - edge.y0;
  const int64_t ya = first == edgeFirst ? edge.y0 : int64_t{first} << kSubpixelBits;
  const int64_t yb = (int64_t{first} + 1) << kSubpixelBits;
  // The edge's first row may start below its top and its last row end above
  // its bottom; every other row (a band that starts inside the edge included)
  // is crossed from top to bottom.
  const int32_t firstHeight = static_cast<int32_t>(yb - ya);
  const int32_t lastHeight = static_cast<int32_t>(edge.y1 - (int64_t{edgeLast} << kSubpixelBits));
  const int32_t full = last < edgeLast ? last + 1 : last;  // rows ending on their bottom
  if (dx == 0) {
    const int32_t x = static_cast<int32_t>(edge.x0);
    int32_t height = firstHeight;
    for (int32_t r = first; r < full; ++r, height = kSubpixels, NextRow(row)) {
      AddRowPiece<kRightward>(row, x, x, height, sign);
    }
    if (full == last) AddRowPiece<kRightward>(row, x, x, lastHeight, sign);
    return;
  }
  // x at row boundary y: x0 + round((y - y0) * dx / dy), that is
  // x0 + floor((2 (y - y0) dx + dy) / 2 dy).
  const int64_t twiceDy = 2 * dy;
  int64_t xa = edge.x0;
  if (first != edgeFirst) xa += FloorDivide(2 * (ya - edge.y0) * dx + dy, twiceDy).quotient;
  FloorQuotient at = FloorDivide(2 * (yb - edge.y0) * dx + dy, twiceDy);
  const FloorQuotient step = FloorDivide(2 * kSubpixels * dx, twiceDy);
  int32_t height = firstHeight;
  for (int32_t r = first; r < full; ++r) {
    const int64_t xb = edge.x0 + at.quotient;
    AddRowPiece<kRightward>(row, static_cast<int32_t>(xa), static_cast<int32_t>(xb), height, sign);
    xa = xb;
    height = kSubpixels;
    Advance(at, step, twiceDy);
    NextRow(row);
  }
  if (full == last) {
    AddRowPiece<kRightward>(row, static_cast<int32_t>(xa), static_cast<int32_t>(edge.x1),
                            lastHeight, sign);
  }
}

// The part of `edge` in rows [firstRow, endRow).
void CellRasterizer::WalkEdge(const Edge& edge, int32_t firstRow, int32_t endRow) {
  const int32_t edgeFirst = static_cast<int32_t>(edge.y0 >> kSubpixelBits);
  const int32_t edgeLast = static_cast<int32_t>((edge.y1 - 1) >> kSubpixelBits);
  const int32_t first = edgeFirst > firstRow ? edgeFirst : firstRow;
  const int32_t last = edgeLast < endRow - 1 ? edgeLast : endRow - 1;
  if (first > last) return;
  if (edge.x1 >= edge.x0) {
    WalkRows<true>(edge, first, last);
  } else {
    WalkRows<false>(edge, first, last);
  }
}

}  // namespace vexil::raster
