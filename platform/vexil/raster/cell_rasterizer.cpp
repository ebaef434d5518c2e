// The edge walk of the cell rasterizer: each edge is cut at every row
// boundary and each row piece at every column boundary; every cut point is
// the line's exact value there rounded to the nearest subpixel (halves up),
// found by stepping quotient and remainder rather than rounding a slope.
#include "platform/vexil/raster/cell_rasterizer_p.h"

#include <cassert>
#include <utility>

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

void CellRasterizer::Begin(int32_t width, int32_t height) {
  assert(width > 0 && width <= kMaxWindow && height > 0 && height <= kMaxWindow);
  width_ = width;
  height_ = height;
  hasCurrent_ = false;
  cells_.clear();
}

void CellRasterizer::AddLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  assert(x0 >= 0 && x1 >= 0 && x0 <= width_ * kSubpixels && x1 <= width_ * kSubpixels);
  assert(y0 >= 0 && y1 >= 0 && y0 <= height_ * kSubpixels && y1 <= height_ * kSubpixels);
  if (y0 == y1) return;  // a horizontal edge winds nothing
  // Walk downward whatever the direction, so that an edge and its reverse
  // record exactly opposite cells.
  int64_t sign = 1;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    sign = -1;
  }
  const int32_t firstRow = static_cast<int32_t>(y0 >> kSubpixelBits);
  const int32_t lastRow = static_cast<int32_t>((y1 - 1) >> kSubpixelBits);
  if (firstRow == lastRow) {
    AddRowPiece(firstRow, x0, y0, x1, y1, sign);
    return;
  }
  const int64_t dx = x1 - x0;
  const int64_t dy = y1 - y0;
  int64_t yb = (int64_t{firstRow} + 1) << kSubpixelBits;
  int64_t xa = x0;
  int64_t ya = y0;
  if (dx == 0) {
    for (int32_t row = firstRow; row < lastRow; ++row, ya = yb, yb += kSubpixels) {
      AddRowPiece(row, x0, ya, x0, yb, sign);
    }
  } else {
    // x at each row boundary y: x0 + round((y - y0) * dx / dy), that is
    // floor((2 (y - y0) dx + dy) / 2 dy).
    FloorQuotient at = FloorDivide(2 * (yb - y0) * dx + dy, 2 * dy);
    const FloorQuotient step = FloorDivide(2 * kSubpixels * dx, 2 * dy);
    for (int32_t row = firstRow; row < lastRow; ++row) {
      const int64_t xb = x0 + at.quotient;
      AddRowPiece(row, xa, ya, xb, yb, sign);
      xa = xb;
      ya = yb;
      yb += kSubpixels;
      Advance(at, step, 2 * dy);
    }
  }
  AddRowPiece(lastRow, xa, ya, x1, y1, sign);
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
  // y at each column boundary X: ya + round(|X - xa| * dy / |dx|).
  const int64_t dx = rightward ? xb - xa : xa - xb;
  const int64_t dy = yb - ya;
  const int64_t firstBoundary = rightward ? (cell + 1) << kSubpixelBits : cell << kSubpixelBits;
  FloorQuotient at =
      FloorDivide(2 * (rightward ? firstBoundary - xa : xa - firstBoundary) * dy + dx, 2 * dx);
  FloorQuotient step{0, 0};
  if (lastCell != (rightward ? cell + 1 : cell - 1)) step = FloorDivide(2 * kSubpixels * dy, 2 * dx);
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

void CellRasterizer::Accumulate(int64_t x, int32_t y, int64_t cover, int64_t area) {
  // Cells at or right of the window's right side reach no pixel inside it.
  if (x >= width_ || (cover == 0 && area == 0)) return;
  if (hasCurrent_ && current_.x == x && current_.y == y) {
    current_.cover += cover;
    current_.area += area;
    return;
  }
  FlushCurrent();
  current_ = Cell{static_cast<int32_t>(x), y, cover, area};
  hasCurrent_ = true;
}

void CellRasterizer::FlushCurrent() {
  if (hasCurrent_ && (current_.cover != 0 || current_.area != 0)) cells_.push_back(current_);
  hasCurrent_ = false;
}

}  // namespace vexil::raster
