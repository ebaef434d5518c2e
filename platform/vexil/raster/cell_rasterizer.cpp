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
  if (sorted_) return;
  std::sort(edges_.begin(), edges_.end(), [](const Edge& l, const Edge& r) { return l.y0 < r.y0; });
  sorted_ = true;
}

// The part of `edge` in rows [firstRow, endRow).
void CellRasterizer::WalkEdge(const Edge& edge, int32_t firstRow, int32_t endRow) {
  const int32_t edgeFirst = static_cast<int32_t>(edge.y0 >> kSubpixelBits);
  const int32_t edgeLast = static_cast<int32_t>((edge.y1 - 1) >> kSubpixelBits);
  const int32_t first = edgeFirst > firstRow ? edgeFirst : firstRow;
  const int32_t last = edgeLast < endRow - 1 ? edgeLast : endRow - 1;
  if (first > last) return;
  if (edgeFirst == edgeLast) {
    AddRowPiece(first, edge.x0, edge.y0, edge.x1, edge.y1, edge.sign);
    return;
  }
  const int64_t dx = edge.x1 - edge.x0;
  const int64_t dy = edge.y1 - edge.y0;
  int64_t ya = first == edgeFirst ? edge.y0 : int64_t{first} << kSubpixelBits;
  int64_t yb = (int64_t{first} + 1) << kSubpixelBits;
  if (dx == 0) {
    for (int32_t row = first; row <= last; ++row, ya = yb, yb += kSubpixels) {
      AddRowPiece(row, edge.x0, ya, edge.x0, row == edgeLast ? edge.y1 : yb, edge.sign);
    }
    return;
  }
  // x at row boundary y: x0 + round((y - y0) * dx / dy), that is
  // x0 + floor((2 (y - y0) dx + dy) / 2 dy).
  const int64_t twiceDy = 2 * dy;
  int64_t xa = edge.x0;
  if (first != edgeFirst) xa += FloorDivide(2 * (ya - edge.y0) * dx + dy, twiceDy).quotient;
  FloorQuotient at = FloorDivide(2 * (yb - edge.y0) * dx + dy, twiceDy);
  const FloorQuotient step = FloorDivide(2 * kSubpixels * dx, twiceDy);
  for (int32_t row = first; row <= last; ++row) {
    const bool lastOfEdge = row == edgeLast;
    const int64_t xb = lastOfEdge ? edge.x1 : edge.x0 + at.quotient;
    const int64_t yEnd = lastOfEdge ? edge.y1 : yb;
    AddRowPiece(row, xa, ya, xb, yEnd, edge.sign);
    xa = xb;
    ya = yb;
    yb += kSubpixels;
    Advance(at, step, twiceDy);
  }
}

// One piece of an edge inside one row, going down from (xa, ya) to (xb, yb).
// Within a cell whose left side is at X, a part from (x1, y1) to (x2, y2)
// adds cover y2 - y1 and area (x1 - X + x2 - X) * (y2 - y1): twice the
// width-weighted height, so that the part of the cell right of it is
// 2 * kSubpixels * cover - area.
void CellRasterizer::AddRowPiece(int32_t row, int64_t xa, int64_t ya, int64_t xb, int64_t yb,
                                 int64_t sign) {
  assert(ya < yb && (ya >> kSubpixelBits) == row && ((yb - 1) >> kSubpixelBits) == row);
  if (xa == xb) {
    const int64_t cell = xa >> kSubpixelBits;
    const int64_t fx = xa - (cell << kSubpixelBits);
    Accumulate(cell, row, sign * (yb - ya), sign * 2 * fx * (yb - ya));
    return;
  }
  const bool rightward = xb > xa;
  // A piece that starts or ends on a column boundary belongs to the cell on
  // the side it runs into.
  int64_t cell = rightward ? xa >> kSubpixelBits : (xa - 1) >> kSubpixelBits;
  const int64_t lastCell = rightward ? (xb - 1) >> kSubpixelBits : xb >> kSubpixelBits;
  int64_t fx = xa - (cell << kSubpixelBits);
  if (cell == lastCell) {
    const int64_t fxEnd = xb - (cell << kSubpixelBits);
    Accumulate(cell, row, sign * (yb - ya), sign * (fx + fxEnd) * (yb - ya));
    return;
  }
  // y at column boundary X: ya + round(|X - xa| * dy / |dx|), that is
  // ya + floor((2 |X - xa| dy + |dx|) / 2 |dx|). The numerators stay below
  // 513 |dx|, so a piece narrower than 2^22 subpixels (nearly all) divides
  // in 32 bits, which is several times faster.
  const int64_t dx = rightward ? xb - xa : xa - xb;
  const int64_t dy = yb - ya;
  const int64_t firstBoundary = rightward ? (cell + 1) << kSubpixelBits : cell << kSubpixelBits;
  const int64_t firstNumerator =
      2 * (rightward ? firstBoundary - xa : xa - firstBoundary) * dy + dx;
  const bool severalCrossings = lastCell != (rightward ? cell + 1 : cell - 1);
  FloorQuotient at{0, 0};
  FloorQuotient step{0, 0};
  if (dx < (int64_t{1} << 22)) {
    const uint32_t d = static_cast<uint32_t>(2 * dx);
    const uint32_t n = static_cast<uint32_t>(firstNumerator);
    at = FloorQuotient{n / d, n % d};
    if (severalCrossings) {
      const uint32_t stepNumerator = static_cast<uint32_t>(2 * kSubpixels * dy);
      step = FloorQuotient{stepNumerator / d, stepNumerator % d};
    }
  } else {
    at = FloorDivide(firstNumerator, 2 * dx);
    if (severalCrossings) step = FloorDivide(2 * kSubpixels * dy, 2 * dx);
  }
  const int64_t entry = rightward ? 0 : kSubpixels;  // fx where the next cell is entered
  const int64_t exit = kSubpixels - entry;
  int64_t y = ya;
  while (cell != lastCell) {
    const int64_t yc = ya + at.quotient;
    assert(yc >= y && yc <= yb);
    Accumulate(cell, row, sign * (yc - y), sign * (fx + exit) * (yc - y));
    y = yc;
    fx = entry;
    cell += rightward ? 1 : -1;
    Advance(at, step, 2 * dx);
  }
  const int64_t fxEnd = xb - (cell << kSubpixelBits);
  Accumulate(cell, row, sign * (yb - y), sign * (fx + fxEnd) * (yb - y));
}

inline void CellRasterizer::Accumulate(int64_t x, int32_t row, int64_t cover, int64_t area) {
  // Cells at or right of the window's right side reach no pixel inside it.
  if (x >= width_) return;
  const size_t r = static_cast<size_t>(row - bandFirstRow_);
  Cell& cell = cells_[r * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  cell.cover += static_cast<uint32_t>(cover);
  cell.area += static_cast<uint32_t>(area);
  touched_[r * static_cast<size_t>(wordsPerRow_) + static_cast<size_t>(x >> 6)] |= uint64_t{1}
                                                                                   << (x & 63);
}

}  // namespace vexil::raster
