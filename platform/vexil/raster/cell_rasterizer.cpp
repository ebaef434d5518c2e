// The edge walk of the cell rasterizer: each edge is cut at every row
// boundary and each row piece at every column boundary; every cut point is
// the line's exact value there rounded to the nearest subpixel (halves up),
// found by stepping quotient and remainder rather than rounding a slope, so
// that a band starting in the middle of an edge cuts it where a single pass
// would.
#include <algorithm>
#include <array>
#include <bit>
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

// n / (2 dx) and (2 kSubpixels dy) / (2 dx), quotient and remainder, for a
// piece of a row dy high and dx across, by the processor's division.
struct DividedPiece {
  uint32_t twiceDx, dy;
  void Divide(uint32_t n, uint32_t& quotient, uint32_t& remainder) const {
    quotient = n / twiceDx;
    remainder = n % twiceDx;
  }
  void Step(uint32_t& quotient, uint32_t& remainder) const {
    Divide(2 * static_cast<uint32_t>(kSubpixels) * dy, quotient, remainder);
  }
};

struct DivideEachPiece {
  DividedPiece operator()(uint32_t dx, uint32_t dy) const { return DividedPiece{2 * dx, dy}; }
};

}  // namespace

void EdgeList::Begin(int32_t width, int32_t height) {
  assert(width > 0 && width <= kMaxWindowWidth && height > 0 && height <= kMaxWindowHeight);
  width_ = width;
  height_ = height;
  sorted_ = true;
  lastTop_ = INT64_MIN;
  tallest_ = -1;
  edges_.clear();
}

namespace {

// Sorts edges[0, count) by their tops when they form a few monotone runs,
// as a closed contour's do (its edges going down have rising tops, those
// going up falling ones): each falling run is reversed and the runs are
// merged one after another, alternating between the edges and a buffer so
// that the last merge ends in the edges. False, with the edges in some
// order, when they are too many or form too many runs. Edges of one top
// may end in any order: the cells they add are sums.
bool MergeRunsByTop(Edge* edges, size_t count) {
  constexpr size_t kMaxRuns = 8;
  constexpr size_t kMaxEdges = 256;
  if (count > kMaxEdges) return false;
  size_t starts[kMaxRuns + 1];
  size_t runs = 0;
  for (size_t i = 0; i < count;) {
    if (runs == kMaxRuns) return false;
    size_t j = i + 1;
    if (j < count && edges[j].y0 < edges[i].y0) {
      while (j < count && edges[j].y0 <= edges[j - 1].y0) ++j;
      std::reverse(edges + i, edges + j);
    } else {
      while (j < count && edges[j].y0 >= edges[j - 1].y0) ++j;
    }
    starts[runs++] = i;
    i = j;
  }
  starts[runs] = count;
  Edge buffer[kMaxEdges];
  // The merged prefix is in `from`; the next run is always in the edges.
  // Merging into the edges while reading the run from them is safe: the
  // output never passes the run's next unread edge.
  Edge* from = edges;
  Edge* to = buffer;
  if (runs % 2 == 0) {
    std::copy(edges, edges + starts[1], buffer);
    std::swap(from, to);
  }
  for (size_t r = 1; r < runs; ++r) {
    const size_t middle = starts[r], end = starts[r + 1];
    size_t i = 0, j = middle, out = 0;
    while (i < middle && j < end) to[out++] = edges[j].y0 < from[i].y0 ? edges[j++] : from[i++];
    while (i < middle) to[out++] = from[i++];
    // The run's rest is in place when merging into the edges.
    if (to != edges) {
      while (j < end) to[out++] = edges[j++];
    }
    std::swap(from, to);
  }
  assert(from == edges);
  return true;
}

}  // namespace

void EdgeList::SortByTop() {
  if (!sorted_) {
    if (!MergeRunsByTop(edges_.data(), edges_.size())) {
      std::sort(edges_.begin(), edges_.end(),
                [](const Edge& l, const Edge& r) { return l.y0 < r.y0; });
    }
    sorted_ = true;
    lastTop_ = edges_.back().y0;
  }
  tallest_ = 0;
  for (const Edge& e : edges_) tallest_ = std::max(tallest_, int64_t{e.y1 - e.y0});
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
template <bool kRightward, typename Division>
__attribute__((always_inline)) inline void CellRasterizer::AddRowPiece(const RowCells& row,
                                                                       int32_t xa, int32_t xb,
                                                                       int32_t dy, int32_t sign,
                                                                       const Division& divide) {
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
  const auto by = divide(dx, static_cast<uint32_t>(dy));
  uint32_t atQuotient, atRemainder;
  by.Divide(firstNumerator, atQuotient, atRemainder);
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
    uint32_t stepQuotient, stepRemainder;
    by.Step(stepQuotient, stepRemainder);
    const uint32_t across = static_cast<uint32_t>(sign * kSubpixels);
    // The remainder less the divisor, as in SteepRows: the carry without a
    // branch (2 |dx| is below 2^25).
    uint32_t below = atRemainder - twiceDx;
    ++stepQuotient;
    do {
      below += stepRemainder;
      const uint32_t noCarry = static_cast<uint32_t>(static_cast<int32_t>(below) >> 31);
      atQuotient += stepQuotient + noCarry;
      below -= twiceDx & ~noCarry;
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
// directly, and both cases' sums computed and one kept, without a branch:
// which rows of an edge cross a column boundary follows no pattern a
// processor predicts. kSign is the edge's sign, or 0 for `sign` (either
// way, the sums of a downward piece are added, those of an upward one
// subtracted).
template <bool kRightward, int kSign>
__attribute__((always_inline)) inline void CellRasterizer::AddSteepPiece(const RowCells& row,
                                                                         int32_t xa, int32_t xb,
                                                                         int32_t dy, int32_t sign) {
  assert(dy > 0 && dy <= kSubpixels && (kRightward ? xb >= xa : xb <= xa));
  assert((kRightward ? xb - xa : xa - xb) <= kSubpixels);
  constexpr uint32_t kOne = static_cast<uint32_t>(kSubpixels);
  const int32_t cell = (kRightward ? xa : xb) >> kSubpixelBits;
  const int32_t left = cell << kSubpixelBits;
  // The piece's ends within the cell, left and right: lo <= hi < 2 kOne.
  const uint32_t lo = static_cast<uint32_t>((kRightward ? xa : xb) - left);
  const uint32_t hi = static_cast<uint32_t>((kRightward ? xb : xa) - left);
  const uint32_t h = static_cast<uint32_t>(dy);
  const uint32_t dx = hi - lo;
  // Across the boundary at left + kOne, as AddRowPiece would cut it: the
  // cover from the piece's start to the boundary is
  // floor((2 |X - xa| dy + |dx|) / 2 |dx|) (meaningless, and unused, for a
  // piece in one cell).
  const uint32_t toBoundary = kRightward ? kOne - lo : hi - kOne;
  const uint32_t numerator = 2 * toBoundary * h + dx;
  const uint32_t y = static_cast<uint32_t>((uint64_t{numerator} * kHalfReciprocals[dx]) >> 32);
  assert(hi <= kOne || y == numerator / (2 * dx));
  // All ones across the boundary (hi > kOne), as arithmetic: a compiler
  // would make a branch of a condition.
  const uint32_t across = static_cast<uint32_t>(static_cast<int32_t>(kOne - hi) >> 31);
  const uint32_t leftCover = kRightward ? y : h - y;  // cover left of the boundary
  // In one cell: 512 c - a to it, a to the next. Across: the cell left of
  // the boundary its part's 512 c - a, the cell right of the boundary's
  // next the right part's a, and the cell between the rest; the three add
  // up to 512 c as the two do.
  const uint32_t total = h << (kSubpixelBits + 1);
  const uint32_t first =
      (leftCover * (kOne - lo) & across) | ((total - h * (lo + hi)) & ~across);
  const uint32_t third = (h - leftCover) * (hi - kOne) & across;
  const uint32_t second = total - first - third;
  uint32_t* d = row.cells + cell;
  // The third sum goes to the cell after the next only across the boundary,
  // and is zero otherwise: added to the next cell then, so that a vertical
  // piece on the window's right side (in the first cell right of the
  // pixels) writes nothing past the second, the row's last, which in the
  // band's last row is the buffer's last.
  uint32_t* const thirdCell = d + 1 + (across & 1);
  if constexpr (kSign > 0) {
    d[0] += first;
    d[1] += second;
    *thirdCell += third;
  } else if constexpr (kSign < 0) {
    d[0] -= first;
    d[1] -= second;
    *thirdCell -= third;
  } else {
    const uint32_t negate = sign < 0 ? ~0u : 0u;
    d[0] += (first ^ negate) - negate;
    d[1] += (second ^ negate) - negate;
    *thirdCell += (third ^ negate) - negate;
  }
  row.marks[cell >> kGroupBits] = Mark::kWritten;
  row.marks[(cell + 1 - static_cast<int32_t>(across)) >> kGroupBits] = Mark::kWritten;
}

// Full rows of a steep edge, each crossed from top to bottom, with the
// edge's sign fixed: the walk's state in registers and the pieces' sums
// with one height, kSubpixels.
template <bool kRightward, int kSign>
__attribute__((always_inline)) inline void CellRasterizer::SteepRows(RowCells& row, RowStep& at,
                                                                     int32_t count) {
  RowCells r = row;
  uint32_t x = at.x, xb = at.xb;
  // The remainder less the divisor, modulo 2^32: read as signed, it lies in
  // [-divisor, divisor) (the divisor is at most 2^31), and its sign after a
  // step is the carry, found without a branch.
  uint32_t below = at.remainder - at.divisor;
  const uint32_t stepQuotient = at.stepQuotient + 1, stepRemainder = at.stepRemainder;
  const uint32_t divisor = at.divisor;
  for (int32_t n = count; n > 0; --n) {
    AddSteepPiece<kRightward, kSign>(r, static_cast<int32_t>(x), static_cast<int32_t>(xb),
                                     kSubpixels, kSign);
    x = xb;
    below += stepRemainder;
    // all ones when there is no carry
    const uint32_t noCarry = static_cast<uint32_t>(static_cast<int32_t>(below) >> 31);
    xb += stepQuotient + noCarry;
    below -= divisor & ~noCarry;
    NextRow(r);
  }
  row = r;
  at.x = x;
  at.xb = xb;
  at.remainder = below + divisor;
}

// Rows [first, last] of an edge that runs rightward (or straight down) or
// leftward all its length.
template <bool kRightward>
__attribute__((always_inline)) inline void CellRasterizer::WalkRows(const Edge& edge, int32_t first,
                                                                    int32_t last) {
  const int32_t edgeFirst = static_cast<int32_t>(edge.y0 >> kSubpixelBits);
  const int32_t edgeLast = static_cast<int32_t>((edge.y1 - 1) >> kSubpixelBits);
  const int32_t sign = edge.sign;
  RowCells row = RowAt(first);
  if (edgeFirst == edgeLast) {
    AddRowPiece<kRightward>(row, static_cast<int32_t>(edge.x0), static_cast<int32_t>(edge.x1),
                            static_cast<int32_t>(edge.y1 - edge.y0), sign, DivideEachPiece{});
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
      AddRowPiece<kRightward>(row, x, x, height, sign, DivideEachPiece{});
    }
    if (full == last) AddRowPiece<kRightward>(row, x, x, lastHeight, sign, DivideEachPiece{});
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
  if ((dx < 0 ? -dx : dx) <= dy) {
    // Steep: no piece is wider than a pixel. The first row may be part of
    // one, the full rows between it and the last take the fast loop.
    RowStep at{static_cast<uint32_t>(xa), xb, remainder, stepQuotient, stepRemainder, divisor};
    int32_t r = first;
    if (r < full && firstHeight != kSubpixels) {
      AddSteepPiece<kRightward, 0>(row, static_cast<int32_t>(at.x), static_cast<int32_t>(at.xb),
                                   firstHeight, sign);
      at.Next();
      NextRow(row);
      ++r;
    }
    if (sign > 0) {
      SteepRows<kRightward, 1>(row, at, full - r);
    } else {
      SteepRows<kRightward, -1>(row, at, full - r);
    }
    if (full == last) {
      AddSteepPiece<kRightward, 0>(row, static_cast<int32_t>(at.x), static_cast<int32_t>(edge.x1),
                                   lastHeight, sign);
    }
    return;
  }
  // Further across than down: the first row may be part of one, the full
  // rows between it and the last divide by multipliers.
  RowStep at{static_cast<uint32_t>(xa), xb, remainder, stepQuotient, stepRemainder, divisor};
  int32_t r = first;
  if (r < full && firstHeight != kSubpixels) {
    AddRowPiece<kRightward>(row, static_cast<int32_t>(at.x), static_cast<int32_t>(at.xb),
                            firstHeight, sign, DivideEachPiece{});
    at.Next();
    NextRow(row);
    ++r;
  }
  if (r < full) {
    // The full rows' widths: the step's quotient and that plus one
    // rightward, its negation less one and the negation leftward.
    const uint32_t narrower = kRightward ? stepQuotient : 0u - stepQuotient - 1;
    const FullRowDivisions divisions(narrower);
    for (; r < full; ++r) {
      AddRowPiece<kRightward>(row, static_cast<int32_t>(at.x), static_cast<int32_t>(at.xb),
                              kSubpixels, sign, divisions);
      at.Next();
      NextRow(row);
    }
  }
  if (full == last) {
    AddRowPiece<kRightward>(row, static_cast<int32_t>(at.x), static_cast<int32_t>(edge.x1),
                            lastHeight, sign, DivideEachPiece{});
  }
}

// The part of `edge` in rows [firstRow, endRow).
__attribute__((always_inline)) inline void CellRasterizer::WalkPart(const Edge& edge,
                                                                    int32_t firstRow,
                                                                    int32_t endRow) {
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

void CellRasterizer::WalkEdge(const Edge& edge, int32_t firstRow, int32_t endRow) {
  WalkPart(edge, firstRow, endRow);
}

// One loop over a run of edges, each walked in place: a fill's edges are
// a few rows long, and a call for each would cost a good part of its walk.
void CellRasterizer::WalkEdges(const Edge* edges, size_t count, int32_t firstRow, int32_t endRow,
                               bool sorted) {
  const int32_t bottom = endRow << kSubpixelBits;
  for (size_t i = 0; i < count; ++i) {
    if (sorted && edges[i].y0 >= bottom) break;
    WalkPart(edges[i], firstRow, endRow);
  }
}

}  // namespace vexil::raster
