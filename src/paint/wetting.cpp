// Wetting of the map by the stroke path: a disc at a stroke start and a
// capsule along every straight walk. Full strength (wetPeak) out to 0.6 r²,
// falling to 0 at the rim; a cell is only ever raised.
//
// A wetting is queued when the stroke asks for it and applied when the map
// is next read (by the step, the drying or a copy of the layer). A cell only
// ever becomes the larger of itself and a level, so the wettings between two
// reads may be applied tile by tile: each tile takes the wettings that reach
// it in the order they were asked for (the segments between two discs row
// by row together, each cell raised once to the largest of their levels),
// and ends holding what it would have held with them applied one after the
// other over the whole map. Different tiles share nothing, so the step's
// helper threads each take tiles of their own.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include <emmintrin.h>

#include "src/paint/paint_layer.h"
#include "src/paint/step_workers.h"

namespace {

// trunc(v) clamped to 0 … limit, tested in float before any conversion so
// that NaN and out-of-range values never reach the integer conversion. A NaN
// bound gives 0; its cells fail the distance test anyway.
int32_t ClampedCell(float v, int32_t limit) {
  if (!(v >= 1.0f)) return 0;
  if (v >= static_cast<float>(limit)) return limit;
  return static_cast<int32_t>(v);
}

// The written per-cell test: raises the cell to trunc(peak × min(1, 2.5 ×
// (1 − D2 / r2))) when D2 <= r2.
inline void WetCell(WetMap& map, int32_t column, int32_t row, float d2, float r2, float peak) {
  if (!(d2 <= r2)) return;
  float w = d2 / r2;
  w = 1.0f - w;
  w = 2.5f * w;
  if (w > 1.0f) w = 1.0f;
  float level = peak * w;
  // Below 1 truncates to 0, which raises nothing; NaN (from inf / inf) is
  // skipped the same way. level never exceeds peak.
  if (!(level >= 1.0f)) return;
  map.Raise(column, row, static_cast<int16_t>(static_cast<int32_t>(level)));
}

bool UsableDiameter(float diameter) { return std::isfinite(diameter) && diameter > 0.0f; }

// Cells of a row whose levels are computed before they are raised together.
constexpr int32_t kRunCells = 64;

}  // namespace

void PaintLayer::WetDisc(Point2 p, float diameter) {
  lastWetPoint = p;
  // A brush without a usable diameter wets nothing. A non-finite point lies
  // farther than r from every cell.
  if (!UsableDiameter(diameter) || !std::isfinite(p.x) || !std::isfinite(p.y)) return;
  if (wetMap_.Width() <= 0 || wetMap_.Height() <= 0) return;
  const float r = 0.5f * diameter;
  const float r2 = r * r;
  if (!(r2 > 0.0f)) return;
  const int32_t lastColumn = wetMap_.Width() - 1;
  const int32_t lastRow = wetMap_.Height() - 1;
  QueuedWetting disc{};
  disc.p = p;
  disc.r = r;
  disc.r2 = r2;
  disc.peak = static_cast<float>(wetPeak);
  disc.x0 = ClampedCell(p.x - r + 0.5f, lastColumn);
  disc.x1 = ClampedCell(p.x + r + 0.5f, lastColumn);
  disc.y0 = ClampedCell(p.y - r + 0.5f, lastRow);
  disc.y1 = ClampedCell(p.y + r + 0.5f, lastRow);
  disc.disc = true;
  QueueWetting(disc);
}

namespace {

// Columns of one row that can pass the capsule test: the hull of the two end
// discs and the band of the segment, each widened by a tolerance far above
// the float rounding of the per-cell test, so that every cell the test would
// change lies inside. Computed in double; the caller clamps to the bounding
// box.
struct Capsule {
  double ax, ay, px, py;  // end points
  double ux, uy;          // direction (the float values the test uses)
  double len;
  double reach;           // r widened by the tolerance
  double reach2;
  double tolerance;
  // 1 / uy and 1 / ux, so that a row's band bounds take products: their
  // rounding is far inside the tolerance. uy and ux are float values, so
  // the reciprocal of either is finite unless it is 0, which the band
  // treats apart.
  double invUy, invUx;
};

// [lo, hi] ∪= [a, b]
void Widen(double& lo, double& hi, double a, double b) {
  if (a > b) return;
  lo = std::min(lo, a);
  hi = std::max(hi, b);
}

// The spans of both end discs in row y: both roots in one instruction.
void DiscSpans(const Capsule& c, double y, double& lo, double& hi) {
  const double dyA = y - c.ay;
  const double dyP = y - c.py;
  const double restA = c.reach2 - dyA * dyA;
  const double restP = c.reach2 - dyP * dyP;
  if (restA < 0.0 && restP < 0.0) return;
  double half[2];
  _mm_storeu_pd(half, _mm_sqrt_pd(_mm_set_pd(restP < 0.0 ? 0.0 : restP, restA < 0.0 ? 0.0 : restA)));
  if (restA >= 0.0) Widen(lo, hi, c.ax - half[0], c.ax + half[0]);
  if (restP >= 0.0) Widen(lo, hi, c.px - half[1], c.px + half[1]);
}

// x with |(x − ax) uy − (y − ay) ux| <= reach and −tol <= (x − ax) ux + (y − ay) uy <= len + tol.
void BandSpan(const Capsule& c, double y, double& lo, double& hi) {
  const double inf = std::numeric_limits<double>::infinity();
  double xlo = -inf, xhi = inf;
  auto clip = [&](double slope, double inverse, double constant, double low, double high) {
    // low <= slope × (x − ax) + constant <= high
    if (slope == 0.0) {
      if (constant < low || constant > high) xlo = inf;
      return;
    }
    double a = (low - constant) * inverse;
    double b = (high - constant) * inverse;
    if (a > b) std::swap(a, b);
    xlo = std::max(xlo, c.ax + a);
    xhi = std::min(xhi, c.ax + b);
  };
  double dy = y - c.ay;
  clip(c.uy, c.invUy, -dy * c.ux, -c.reach, c.reach);
  clip(c.ux, c.invUx, dy * c.uy, -c.tolerance, c.len + c.tolerance);
  Widen(lo, hi, xlo, xhi);
}

// What the per-cell test of one segment from a to p uses, in float as the
// test computes it, and the terms of the row being walked.
struct SegmentTest {
  Point2 a, p;
  float ux, uy, len;
  float r, r2, peak;
};

struct RowTerms {
  float ryy, qyy;  // squared distances of the row from a and from p
  float ryx, ryu;  // (row - a.y) * ux and (row - a.y) * uy
};

RowTerms TermsOfRow(const SegmentTest& t, int32_t y) {
  const float cy = static_cast<float>(y);
  const float ry = cy - t.a.y;
  const float qy = cy - t.p.y;
  return RowTerms{ry * ry, qy * qy, ry * t.ux, ry * t.uy};
}

// The level of cells start + [i, count) one by one: the distance of the
// cell from the segment (from an end disc behind a or beyond p, from the
// line beside it), its weight, and the level, 0 where it raises nothing.
void ScalarLevels(const SegmentTest& t, const RowTerms& row, int32_t start, int32_t i,
                  int32_t count, int16_t* levels) {
  for (; i < count; ++i) {
    const float cx = static_cast<float>(start + i);
    const float rx = cx - t.a.x;
    const float s = rx * t.uy - row.ryx;
    const float along = rx * t.ux + row.ryu;
    const float qx = cx - t.p.x;
    const float behind = rx * rx + row.ryy;
    const float beyond = qx * qx + row.qyy;
    const float beside = s * s;
    const float d2 = along < 0.0f ? behind : (along > t.len ? beyond : beside);
    float w = d2 / t.r2;
    w = 1.0f - w;
    w = 2.5f * w;
    if (w > 1.0f) w = 1.0f;
    const float level = t.peak * w;
    // s > r: the cell lies too far from the line. A level below 1
    // truncates to 0 and raises nothing; NaN fails the test likewise.
    const bool raises = !(s > t.r) && d2 <= t.r2 && level >= 1.0f;
    levels[i] = raises ? static_cast<int16_t>(static_cast<int32_t>(level)) : int16_t{0};
  }
}

// The same test four cells at a time in SSE lanes, each lane rounding every
// operation as ScalarLevels does; returns where it stopped (fewer than four
// cells left). The levels fit the 16-bit lanes: the peak is at most 32767.
// Groups of four without a bit in open (bit i: cell start + i may be
// raised) get levels of 0 without the test.
int32_t VectorLevels(const SegmentTest& t, const RowTerms& row, int32_t start, int32_t count,
                     uint64_t open, int16_t* levels) {
  const __m128 ax = _mm_set1_ps(t.a.x), px = _mm_set1_ps(t.p.x);
  const __m128 vux = _mm_set1_ps(t.ux), vuy = _mm_set1_ps(t.uy), vlen = _mm_set1_ps(t.len);
  const __m128 vryx = _mm_set1_ps(row.ryx), vryu = _mm_set1_ps(row.ryu);
  const __m128 vryy = _mm_set1_ps(row.ryy), vqyy = _mm_set1_ps(row.qyy);
  const __m128 vr = _mm_set1_ps(t.r), vr2 = _mm_set1_ps(t.r2), vpeak = _mm_set1_ps(t.peak);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), k25 = _mm_set1_ps(2.5f);
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    if (((open >> i) & 0xf) == 0) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(levels + i), _mm_setzero_si128());
      continue;
    }
    const __m128 cx =
        _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(start + i), _mm_setr_epi32(0, 1, 2, 3)));
    const __m128 rx = _mm_sub_ps(cx, ax);
    const __m128 sv = _mm_sub_ps(_mm_mul_ps(rx, vuy), vryx);
    const __m128 along = _mm_add_ps(_mm_mul_ps(rx, vux), vryu);
    const __m128 qx = _mm_sub_ps(cx, px);
    const __m128 behind = _mm_add_ps(_mm_mul_ps(rx, rx), vryy);
    const __m128 beyond = _mm_add_ps(_mm_mul_ps(qx, qx), vqyy);
    const __m128 beside = _mm_mul_ps(sv, sv);
    const __m128 far = _mm_cmpgt_ps(along, vlen);
    const __m128 back = _mm_cmplt_ps(along, zero);
    __m128 d2 = _mm_or_ps(_mm_and_ps(far, beyond), _mm_andnot_ps(far, beside));
    d2 = _mm_or_ps(_mm_and_ps(back, behind), _mm_andnot_ps(back, d2));
    __m128 w = _mm_div_ps(d2, vr2);
    w = _mm_sub_ps(one, w);
    w = _mm_mul_ps(k25, w);
    const __m128 over = _mm_cmpgt_ps(w, one);
    w = _mm_or_ps(_mm_and_ps(over, one), _mm_andnot_ps(over, w));
    const __m128 level = _mm_mul_ps(vpeak, w);
    const __m128 raises = _mm_andnot_ps(
        _mm_cmpgt_ps(sv, vr), _mm_and_ps(_mm_cmple_ps(d2, vr2), _mm_cmpge_ps(level, one)));
    const __m128i whole = _mm_cvttps_epi32(_mm_and_ps(raises, level));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(levels + i), _mm_packs_epi32(whole, whole));
  }
  return i;
}

// The capsule around the segment, for finding each row's columns.
Capsule CapsuleOf(const SegmentTest& t, int32_t lastColumn, int32_t lastRow) {
  Capsule capsule;
  capsule.ax = t.a.x;
  capsule.ay = t.a.y;
  capsule.px = t.p.x;
  capsule.py = t.p.y;
  capsule.ux = t.ux;
  capsule.uy = t.uy;
  capsule.len = t.len;
  const double scale = std::fabs(capsule.ax) + std::fabs(capsule.ay) + std::fabs(capsule.px) +
                       std::fabs(capsule.py) + static_cast<double>(lastColumn) +
                       static_cast<double>(lastRow) + static_cast<double>(t.r);
  capsule.tolerance = scale * 0x1p-16 + 1e-3;
  capsule.reach = static_cast<double>(t.r) * (1.0 + 0x1p-16) + capsule.tolerance;
  capsule.reach2 = capsule.reach * capsule.reach;
  capsule.invUy = capsule.uy != 0.0 ? 1.0 / capsule.uy : 0.0;
  capsule.invUx = capsule.ux != 0.0 ? 1.0 / capsule.ux : 0.0;
  return capsule;
}

// A segment farther than the reach from every cell changes none: its rows
// are skipped outright (a long curve far off the canvas makes many such
// walks).
bool CapsuleMissesMap(const Capsule& c, int32_t lastColumn, int32_t lastRow) {
  return std::max(c.ax, c.px) + c.reach < 0.0 ||
         std::min(c.ax, c.px) - c.reach > static_cast<double>(lastColumn) ||
         std::max(c.ay, c.py) + c.reach < 0.0 ||
         std::min(c.ay, c.py) - c.reach > static_cast<double>(lastRow);
}

// The columns [first, last] of row y that can pass the test, within the
// bounding box [x0, x1]; false when there are none.
bool ColumnsOfRow(const Capsule& c, int32_t y, int32_t x0, int32_t x1, int32_t& first,
                  int32_t& last) {
  const double rowY = y;
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  DiscSpans(c, rowY, lo, hi);
  BandSpan(c, rowY, lo, hi);
  if (!(lo <= hi)) return false;
  lo = std::floor(lo) - 1.0;
  hi = std::ceil(hi) + 1.0;
  if (hi < x0 || lo > x1) return false;
  first = lo <= x0 ? x0 : static_cast<int32_t>(lo);
  last = hi >= x1 ? x1 : static_cast<int32_t>(hi);
  return true;
}

}  // namespace

void PaintLayer::WetSegment(Point2 p, float diameter) {
  const Point2 a = lastWetPoint;
  lastWetPoint = p;
  if (!UsableDiameter(diameter)) return;
  if (wetMap_.Width() <= 0 || wetMap_.Height() <= 0) return;
  const float r = 0.5f * diameter;
  const float r2 = r * r;
  if (!(r2 > 0.0f)) return;

  const float dx = p.x - a.x;
  const float dy = p.y - a.y;
  float sum = dx * dx;
  sum += dy * dy;
  const float len = std::sqrt(sum);
  // A segment of length 0 has no direction and changes no cell. Neither does
  // one whose length or direction is not finite (a point at infinity, or a
  // length that overflows): its direction is undefined too.
  if (!(len > 0.0f) || !std::isfinite(len)) return;
  const float ux = dx / len;
  const float uy = dy / len;
  if (!std::isfinite(ux) || !std::isfinite(uy)) return;
  assert(wetPeak <= 32767);  // the vector levels are 16-bit lanes
  const SegmentTest test{a, p, ux, uy, len, r, r2, static_cast<float>(wetPeak)};

  const int32_t lastColumn = wetMap_.Width() - 1;
  const int32_t lastRow = wetMap_.Height() - 1;
  if (CapsuleMissesMap(CapsuleOf(test, lastColumn, lastRow), lastColumn, lastRow)) return;
  QueuedWetting segment{};
  segment.a = a;
  segment.p = p;
  segment.ux = ux;
  segment.uy = uy;
  segment.len = len;
  segment.r = r;
  segment.r2 = r2;
  segment.peak = test.peak;
  segment.x0 = ClampedCell(std::min(a.x, p.x) - r + 0.5f, lastColumn);
  segment.x1 = ClampedCell(std::max(a.x, p.x) + r + 0.5f, lastColumn);
  segment.y0 = ClampedCell(std::min(a.y, p.y) - r + 0.5f, lastRow);
  segment.y1 = ClampedCell(std::max(a.y, p.y) + r + 0.5f, lastRow);
  segment.disc = false;
  QueueWetting(segment);
}

namespace {

// Wettings kept before they are applied without waiting for a read: a
// stroke of many walks and no step between must not hold them all.
constexpr std::size_t kMaxQueuedWettings = 4096;
// Cells (of the wettings' bounding boxes) below which the tiles are not
// worth sharing among threads.
constexpr int64_t kParallelWetCells = 16384;

// The cells [x0, x1] × [y0, y1] (already clipped to one tile) of the disc.
void WetDiscCells(WetMap& map, const Point2 p, float r2, float peak, int32_t x0, int32_t x1,
                  int32_t y0, int32_t y1) {
  for (int32_t y = y0; y <= y1; ++y) {
    float dy = static_cast<float>(y) - p.y;
    float dy2 = dy * dy;
    for (int32_t x = x0; x <= x1; ++x) {
      float dx = static_cast<float>(x) - p.x;
      float d2 = dx * dx + dy2;
      WetCell(map, x, y, d2, r2, peak);
    }
  }
}

// The lowest n (1 … 64) bits.
uint64_t BitsBelow(int32_t n) { return n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// A segment of a run of them applied to one tile together: its test, its
// capsule and its bounding box clipped to the tile.
struct TileSegment {
  SegmentTest test;
  Capsule capsule;
  int32_t x0, x1, y0, y1;
};

// The segments' cells within one tile, row by row: in each row the level of
// every cell is the largest any of the segments gives it, and the row is
// raised to those levels once. A cell raised by each segment in turn ends
// at the largest of its levels just the same, but the walks of a stroke
// overlap so much that most of a row's work was looking at its cells and
// raising them, once per segment. Cells that already read the highest peak,
// which no level exceeds, are left out.
void WetSegmentsCells(WetMap& map, const TileSegment* segments, std::size_t n) {
  static_assert(WetMap::kTileSize <= kRunCells);
  int32_t x0 = segments[0].x0, x1 = segments[0].x1, y0 = segments[0].y0, y1 = segments[0].y1;
  float highest = segments[0].test.peak;
  for (std::size_t k = 1; k < n; ++k) {
    x0 = std::min(x0, segments[k].x0);
    x1 = std::max(x1, segments[k].x1);
    y0 = std::min(y0, segments[k].y0);
    y1 = std::max(y1, segments[k].y1);
    highest = std::max(highest, segments[k].test.peak);
  }
  const auto peak = static_cast<int32_t>(highest);
  // Each row's state while the segments are taken one after the other (row
  // y0 + j): its cells still below the peak (bit i: column x0 + i), looked
  // at before the row's columns are worked out, their levels so far, and the
  // columns some segment gave a level.
  struct Row {
    uint64_t below;
    int32_t lo, hi;
    alignas(16) int16_t levels[kRunCells];
  };
  Row rows[WetMap::kTileSize];
  for (int32_t y = y0; y <= y1; ++y) {
    Row& state = rows[y - y0];
    state.below = map.CellsBelow(y, x0, x1 - x0 + 1, peak);
    state.lo = x1 + 1;
    state.hi = x0 - 1;
    std::fill(state.levels, state.levels + (x1 - x0 + 1), int16_t{0});
  }
  const __m128i full = _mm_set1_epi16(static_cast<int16_t>(peak - 1));
  for (std::size_t k = 0; k < n; ++k) {
    const TileSegment& segment = segments[k];
    for (int32_t y = segment.y0; y <= segment.y1; ++y) {
      Row& state = rows[y - y0];
      // Nothing in the segment's box below the peak: its columns need not
      // be worked out.
      if (((state.below >> (segment.x0 - x0)) & BitsBelow(segment.x1 - segment.x0 + 1)) == 0)
        continue;
      int32_t first, last;
      if (!ColumnsOfRow(segment.capsule, y, segment.x0, segment.x1, first, last)) continue;
      const uint64_t open = (state.below >> (first - x0)) & BitsBelow(last - first + 1);
      if (open == 0) continue;
      // The span from the first to the last cell still below the peak.
      const int32_t skipped = std::countr_zero(open);
      last = first + 63 - std::countl_zero(open);
      first += skipped;
      const RowTerms row = TermsOfRow(segment.test, y);
      const int32_t count = last - first + 1;
      int16_t mine[kRunCells];
      const int32_t done = VectorLevels(segment.test, row, first, count, open >> skipped, mine);
      ScalarLevels(segment.test, row, first, done, count, mine);
      state.lo = std::min(state.lo, first);
      state.hi = std::max(state.hi, last);
      // The cells this segment gives the peak are passed over by the
      // segments after it, as if it had raised them already.
      int16_t* into = state.levels + (first - x0);
      uint64_t reached = 0;
      int32_t i = 0;
      for (; i + 8 <= count; i += 8) {
        __m128i* at = reinterpret_cast<__m128i*>(into + i);
        const __m128i merged = _mm_max_epi16(
            _mm_loadu_si128(at), _mm_loadu_si128(reinterpret_cast<const __m128i*>(mine + i)));
        _mm_storeu_si128(at, merged);
        const __m128i top = _mm_cmpgt_epi16(merged, full);
        reached |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(top, top))) & 0xffu}
                   << i;
      }
      for (; i < count; ++i) {
        into[i] = std::max(into[i], mine[i]);
        if (into[i] >= peak) reached |= uint64_t{1} << i;
      }
      state.below &= ~(reached << (first - x0));
    }
  }
  for (int32_t y = y0; y <= y1; ++y) {
    const Row& state = rows[y - y0];
    if (state.lo <= state.hi)
      map.RaiseRun(y, state.lo, state.hi - state.lo + 1, state.levels + (state.lo - x0));
  }
}

}  // namespace

void PaintLayer::QueueWetting(const QueuedWetting& wetting) {
  wettings_.push_back(wetting);
  // On the calling thread: the helpers are made for the step, and a stroke
  // that no step follows (paint that never dries) must not make them where
  // memory may be short.
  if (wettings_.size() >= kMaxQueuedWettings) ApplyWettings(false);
}

void PaintLayer::ApplyWettings(bool shared) const {
  WetMap& map = wetMap_;
  constexpr int32_t kShift = WetMap::kTileShift;
  const int32_t tilesPerRow = ((map.Width() - 1) >> kShift) + 1;
  const std::size_t tiles =
      static_cast<std::size_t>(tilesPerRow) * static_cast<std::size_t>(((map.Height() - 1) >> kShift) + 1);

  // For each tile the wettings whose box reaches it, in order, by a
  // counting sort: start[t] … start[t + 1] − 1 index them in lists.
  std::vector<int32_t> start(tiles + 1, 0);
  int64_t cells = 0;
  auto eachTile = [&](const QueuedWetting& w, auto&& visit) {
    for (int32_t ty = w.y0 >> kShift; ty <= w.y1 >> kShift; ++ty)
      for (int32_t tx = w.x0 >> kShift; tx <= w.x1 >> kShift; ++tx)
        visit(static_cast<std::size_t>(ty) * static_cast<std::size_t>(tilesPerRow) +
              static_cast<std::size_t>(tx));
  };
  for (const QueuedWetting& w : wettings_) {
    cells += int64_t{w.x1 - w.x0 + 1} * int64_t{w.y1 - w.y0 + 1};
    eachTile(w, [&](std::size_t t) { ++start[t + 1]; });
  }
  std::vector<int32_t> reached;  // the tiles some wetting reaches
  for (std::size_t t = 0; t < tiles; ++t) {
    if (start[t + 1] > 0) reached.push_back(static_cast<int32_t>(t));
    start[t + 1] += start[t];
  }
  std::vector<int32_t> lists(static_cast<std::size_t>(start[tiles]));
  std::vector<int32_t> end(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < wettings_.size(); ++i)
    eachTile(wettings_[i], [&](std::size_t t) {
      lists[static_cast<std::size_t>(end[t]++)] = static_cast<int32_t>(i);
    });

  // The capsules of the segments, for finding each row's columns.
  std::vector<Capsule> capsules(wettings_.size());
  for (std::size_t i = 0; i < wettings_.size(); ++i) {
    const QueuedWetting& w = wettings_[i];
    if (!w.disc)
      capsules[i] = CapsuleOf(SegmentTest{w.a, w.p, w.ux, w.uy, w.len, w.r, w.r2, w.peak},
                              map.Width() - 1, map.Height() - 1);
  }

  // A tile's wettings in order: each run of segments between discs together.
  auto wetTile = [&](int32_t tile, std::vector<TileSegment>& run) {
    const int32_t left = (tile % tilesPerRow) << kShift;
    const int32_t top = (tile / tilesPerRow) << kShift;
    const int32_t right = left + WetMap::kTileSize - 1;
    const int32_t bottom = top + WetMap::kTileSize - 1;
    run.clear();
    const int32_t end = start[static_cast<std::size_t>(tile) + 1];
    for (int32_t k = start[static_cast<std::size_t>(tile)]; k <= end; ++k) {
      const std::size_t i = k < end ? static_cast<std::size_t>(lists[static_cast<std::size_t>(k)]) : 0;
      if (k == end || wettings_[i].disc) {
        if (!run.empty()) WetSegmentsCells(map, run.data(), run.size());
        run.clear();
        if (k == end) break;
      }
      const QueuedWetting& w = wettings_[i];
      const int32_t x0 = std::max(w.x0, left), x1 = std::min(w.x1, right);
      const int32_t y0 = std::max(w.y0, top), y1 = std::min(w.y1, bottom);
      if (w.disc) {
        WetDiscCells(map, w.p, w.r2, w.peak, x0, x1, y0, y1);
      } else {
        run.push_back(TileSegment{SegmentTest{w.a, w.p, w.ux, w.uy, w.len, w.r, w.r2, w.peak},
                                  capsules[i], x0, x1, y0, y1});
      }
    }
  };

  if (shared && stepWorkers != nullptr && stepWorkers->Wanted() > 1 && reached.size() > 1 &&
      cells >= kParallelWetCells && stepWorkers->Participants() > 1) {
    std::atomic<std::size_t> next{0};
    stepWorkers->Run([&](int32_t, BlobStepScratch&) {
      std::vector<TileSegment> run;
      for (;;) {
        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= reached.size()) break;
        wetTile(reached[i], run);
      }
    });
  } else {
    std::vector<TileSegment> run;
    for (const int32_t tile : reached) wetTile(tile, run);
  }
  // Only now, so that a wetting cut short (out of memory) is applied in full
  // by the next read: applying one again changes nothing.
  wettings_.clear();
}
