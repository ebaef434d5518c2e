// The edge walk of the cell rasterizer: each edge is cut at every row
// boundary and each row piece at every column boundary; every cut point is
// the line's exact value there rounded to the nearest subpixel (halves up),
// found by stepping quotient and remainder rather than rounding a slope, so
// that a band starting in the middle of an edge cuts it where a single pass
// would.
#include <algorithm>
#include <array>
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

// ceil(2^31 / dx) for dx = 1 .. kSubpixels: with it, n / (2 dx) is
// (n * reciprocal) >> 32 for every n below 2^18. The product overshoots
// n / (2 dx) by less than n / 2^32 < 2^-14, and the fraction of n / (2 dx)
// is at most 1 - 1 / (2 dx) <= 1 - 2^-9, so the floor is never off.
constexpr auto kHalfReciprocals = [] {
  std::array<uint32_t, kSubpixels + 1> table{};
  for (uint32_t dx = 1; dx <= kSubpixels; ++dx) table[dx] = ((uint32_t{1} << 31) + dx - 1) / dx;
  return table;
}();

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
  if (BandRows(width_) < height_) SortByTop();
}

// One piece of an edge inside one row, going down by dy from x = xa to
// x = xb, rightward (xb >= xa) or leftward (xb <= xa) as the whole edge runs.
// Within a cell whose left side is at X, a part from (x1, y1) to (x2, y2)
// has cover c = y2 - y1 and area a = (x1 - X + x2 - X) * c: twice the
// width-weighted height, so that the part of the cell right of it is
// 2 * kSubpixels * c - a. The cell gets 2 * kSubpixels * c - a, the next one
// a (see cell_rasterizer_p.h); along a piece the second half of one cell and
// the first half of the next go into the same cell as one sum.
//
// Window coordinates stay below 2^24 subpixels and a piece is at most one
// row high, so everything here fits 32 bits: a cover is at most 256, an area
// at most 2 * 256 * 256, and the numerators of the column crossings below
// 2 * 256 * 256 + 2^24. Sums are modulo 2^32, so the products are taken
// unsigned.
template <bool kRightward>
__attribute__((always_inline)) inline void CellRasterizer::AddRowPiece(const RowCells& row,
                                                                       int32_t xa, int32_t xb,
                                                                       int32_t dy, int32_t sign) {
  assert(dy > 0 && dy <= kSubpixels && (kRightward ? xb >= xa : xb <= xa));
  constexpr uint32_t kTwice = 2 * static_cast<uint32_t>(kSubpixels);
  const uint32_t height = static_cast<uint32_t>(sign * dy);
  // A piece within one cell (a vertical one on a column boundary counts as
  // the cell right of it; as the cell left of it, it would add the same
  // sums). A vertical piece on the window's right side writes the two cells
  // right of the row's pixels, which no pixel reads.
  {
    const int32_t cell = (kRightward ? xa : xb) >> kSubpixelBits;
    const int32_t left = cell << kSubpixelBits;
    const uint32_t f0 = static_cast<uint32_t>(xa - left);
    const uint32_t f1 = static_cast<uint32_t>(xb - left);
    if ((kRightward ? f1 : f0) <= static_cast<uint32_t>(kSubpixels)) {
      uint32_t* d = row.cells + cell;
      d[0] += height * (kTwice - f0 - f1);
      d[1] += height * (f0 + f1);
      row.marks[cell >> kGroupBits] = Mark::kWritten;
      row.marks[(cell + 1) >> kGroupBits] = Mark::kWritten;
      return;
    }
  }
  // A piece that starts or ends on a column boundary belongs to the cell on
  // the side it runs into.
  const int32_t first = kRightward ? xa >> kSubpixelBits : (xa - 1) >> kSubpixelBits;
  const int32_t last = kRightward ? (xb - 1) >> kSubpixelBits : xb >> kSubpixelBits;
  assert(first >= 0 && first < width_ && last >= 0 && last < width_ && first != last);
  if (kRightward) {
    MarkWritten(row, first, last + 1);
  } else {
    MarkWritten(row, last, first + 1);
  }
  const int32_t fx = xa - (first << kSubpixelBits);
  // y at column boundary X: ya + round(|X - xa| * dy / |dx|), that is
  // ya + floor((2 |X - xa| dy + |dx|) / 2 |dx|), stepped from boundary to
  // boundary by quotient and remainder.
  const uint32_t dx = static_cast<uint32_t>(kRightward ? xb - xa : xa - xb);
  const uint32_t twiceDx = 2 * dx;
  const uint32_t firstNumerator =
      2 * static_cast<uint32_t>(kRightward ? kSubpixels - fx : fx) * static_cast<uint32_t>(dy) + dx;
  uint32_t atQuotient = firstNumerator / twiceDx;
  uint32_t atRemainder = firstNumerator % twiceDx;
  constexpr int32_t kDirection = kRightward ? 1 : -1;
  // Cells are written in the walk's direction; `pending` is what the cell
  // just left still owes to the one the walk enters next. Rightward a cell
  // owes its second half to the cell after it, leftward its first half to
  // itself, which the walk writes together with the second half of the cell
  // it enters.
  uint32_t* d = row.cells + first;
  // The first cell, from fx to its exit side.
  int32_t y = static_cast<int32_t>(atQuotient);  // relative to the piece's top
  assert(y >= 0 && y <= dy);
  const uint32_t firstHeight = static_cast<uint32_t>(sign * y);
  uint32_t pending;
  if (kRightward) {
    d[0] += firstHeight * (static_cast<uint32_t>(kSubpixels) - static_cast<uint32_t>(fx));
    pending = firstHeight * (static_cast<uint32_t>(fx) + static_cast<uint32_t>(kSubpixels));
  } else {
    d[1] += firstHeight * static_cast<uint32_t>(fx);
    pending = firstHeight * (kTwice - static_cast<uint32_t>(fx));
  }
  int32_t cell = first + kDirection;
  d += kDirection;
  if (cell != last) {
    // Cells crossed from side to side: both halves are kSubpixels * cover.
    const uint32_t stepNumerator = kTwice * static_cast<uint32_t>(dy);
    const uint32_t stepQuotient = stepNumerator / twiceDx;
    const uint32_t stepRemainder = stepNumerator % twiceDx;
    const uint32_t across = static_cast<uint32_t>(sign * kSubpixels);
    do {
      atQuotient += stepQuotient;
      atRemainder += stepRemainder;
      if (atRemainder >= twiceDx) {
        atRemainder -= twiceDx;
        atQuotient += 1;
      }
      const int32_t yc = static_cast<int32_t>(atQuotient);
      assert(yc >= y && yc <= dy);
      const uint32_t half = across * static_cast<uint32_t>(yc - y);
      d[kRightward ? 0 : 1] += pending + half;
      pending = half;
      y = yc;
      cell += kDirection;
      d += kDirection;
    } while (cell != last);
  }
  // The last cell, from its entry side to xb.
  const uint32_t fxEnd = static_cast<uint32_t>(xb - (cell << kSubpixelBits));
  const uint32_t lastHeight = static_cast<uint32_t>(sign * (dy - y));
  if (kRightward) {
    d[0] += pending + lastHeight * (kTwice - fxEnd);
    d[1] += lastHeight * fxEnd;
  } else {
    d[1] += pending + lastHeight * (static_cast<uint32_t>(kSubpixels) + fxEnd);
    d[0] += lastHeight * (static_cast<uint32_t>(kSubpixels) - fxEnd);
  }
}

// A piece of a steep edge (one that runs at most as far across as down):
// at most a pixel wide, so in one cell or two. The same sums as
// AddRowPiece, with the crossing of the one column boundary computed
// directly.
template <bool kRightward>
__attribute__((always_inline)) inline void CellRasterizer::AddSteepPiece(const RowCells& row,
                                                                         int32_t xa, int32_t xb,
                                                                         int32_t dy, int32_t sign) {
  assert(dy > 0 && dy <= kSubpixels && (kRightward ? xb >= xa : xb <= xa));
  assert((kRightward ? xb - xa : xa - xb) <= kSubpixels);
  constexpr uint32_t kOne = static_cast<uint32_t>(kSubpixels);
  const int32_t cell = (kRightward ? xa : xb) >> kSubpixelBits;
  const int32_t left = cell << kSubpixelBits;
  const uint32_t f0 = static_cast<uint32_t>(xa - left);
  const uint32_t f1 = static_cast<uint32_t>(xb - left);
  uint32_t* d = row.cells + cell;
  // Both cases' sums are computed and one is kept, without a branch: which
  // rows of an edge cross a column boundary follows no pattern a processor
  // predicts. The sums of a downward piece, negated at the end for an
  // upward one; each written as k * 2^n - p where that saves a product.
  const uint32_t h = static_cast<uint32_t>(dy);
  // In one cell: 512 c - a and a.
  const uint32_t one1 = h * (f0 + f1);
  const uint32_t one0 = (h << 9) - one1;
  // Across the boundary at left + kSubpixels, as AddRowPiece would cut it:
  // y = floor((2 |X - xa| dy + |dx|) / 2 |dx|) (meaningless, and unused, for
  // a piece in one cell).
  const uint32_t dx = kRightward ? f1 - f0 : f0 - f1;
  const uint32_t toBoundary = kRightward ? kOne - f0 : f0 - kOne;
  const uint32_t numerator = 2 * toBoundary * h + dx;
  const uint32_t y = static_cast<uint32_t>((uint64_t{numerator} * kHalfReciprocals[dx]) >> 32);
  const uint32_t first = y;       // cover before the boundary
  const uint32_t second = h - y;  // and after it
  uint32_t two0, two1, two2;
  if (kRightward) {
    const uint32_t end = f1 - kOne;
    const uint32_t p = first * f0;
    const uint32_t q = second * end;
    two0 = (first << 8) - p;                      // first (256 - f0)
    two1 = (first << 8) + p + (second << 9) - q;  // first (f0 + 256) + second (512 - end)
    two2 = q;                                     // second end
  } else {
    const uint32_t start = f0 - kOne;
    const uint32_t p = first * start;
    const uint32_t q = second * f1;
    two0 = (second << 8) - q;                     // second (256 - f1)
    two1 = (first << 9) - p + (second << 8) + q;  // first (512 - start) + second (256 + f1)
    two2 = p;                                     // first start
  }
  const bool across = (kRightward ? f1 : f0) > kOne;
  assert(!across || y == numerator / (2 * dx));
  const uint32_t mask = 0u - static_cast<uint32_t>(across);  // all ones across the boundary
  const uint32_t negate = sign < 0 ? ~0u : 0u;
  auto signed_ = [negate](uint32_t v) { return (v ^ negate) - negate; };
  d[0] += signed_((two0 & mask) | (one0 & ~mask));
  d[1] += signed_((two1 & mask) | (one1 & ~mask));
  d[2] += signed_(two2 & mask);
  row.marks[cell >> kGroupBits] = Mark::kWritten;
  row.marks[(cell + 1 + static_cast<int32_t>(across)) >> kGroupBits] = Mark::kWritten;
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
  // x0 + floor((2 (y - y0) dx + dy) / 2 dy), stepped from row to row by
  // quotient and remainder. The remainders stay below 2 dy <= 2^31; the
  // quotients are taken modulo 2^32, which is exact for every x the walk
  // reads (window coordinates), though a step past the last row may wrap.
  const int64_t twiceDy = 2 * dy;
  int64_t xa = edge.x0;
  if (first != edgeFirst) xa += FloorDivide(2 * (ya - edge.y0) * dx + dy, twiceDy).quotient;
  const FloorQuotient start = FloorDivide(2 * (yb - edge.y0) * dx + dy, twiceDy);
  const FloorQuotient step = FloorDivide(2 * kSubpixels * dx, twiceDy);
  const uint32_t divisor = static_cast<uint32_t>(twiceDy);
  const uint32_t stepQuotient = static_cast<uint32_t>(step.quotient);
  const uint32_t stepRemainder = static_cast<uint32_t>(step.remainder);
  uint32_t xb = static_cast<uint32_t>(edge.x0 + start.quotient);
  uint32_t remainder = static_cast<uint32_t>(start.remainder);
  // Row by row with the piece adder `add`, the same steps for both kinds.
  auto walk = [&](auto add) {
    int32_t x = static_cast<int32_t>(xa);
    int32_t height = firstHeight;
    for (int32_t r = first; r < full; ++r) {
      add(row, x, static_cast<int32_t>(xb), height, sign);
      x = static_cast<int32_t>(xb);
      height = kSubpixels;
      remainder += stepRemainder;
      const bool carry = remainder >= divisor;
      xb += stepQuotient + (carry ? 1u : 0u);
      remainder -= carry ? divisor : 0u;
      NextRow(row);
    }
    if (full == last) add(row, x, static_cast<int32_t>(edge.x1), lastHeight, sign);
  };
  if ((dx < 0 ? -dx : dx) <= dy) {
    // Steep: no piece is wider than a pixel.
    walk([this](const RowCells& r, int32_t xa, int32_t xb, int32_t h, int32_t s) {
      AddSteepPiece<kRightward>(r, xa, xb, h, s);
    });
  } else {
    walk([this](const RowCells& r, int32_t xa, int32_t xb, int32_t h, int32_t s) {
      AddRowPiece<kRightward>(r, xa, xb, h, s);
    });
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
