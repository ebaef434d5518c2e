// PolygonFiller: maps the path, finds the window of the surface it can touch,
// and runs the clipper, the cell rasterizer and the compositor over it.
#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/vexil/raster/cell_rasterizer_p.h"
#include "platform/vexil/raster/edge_clipper_p.h"
#include "platform/vexil/raster/rasterizer.h"
#include "platform/vexil/raster/span_compositor_p.h"

namespace vexil {

struct PolygonFiller::Scratch {
  std::vector<float> device;  // the path's points in device space, x, y
  raster::EdgeList edges;
  raster::CellRasterizer cells;
};

// One window of a prepared fill and its edges; a fill has one in practice.
struct PreparedFill::Data {
  struct Piece {
    raster::ClipWindow window;
    raster::EdgeList edges;
  };
  raster::PremultipliedColor color{};
  std::vector<Piece> pieces;  // the first `count` are the fill's
  size_t count = 0;
};

void PreparedFill::Prefetch() const {
  __builtin_prefetch(data_.get());
  __builtin_prefetch(piece_);
  const char* edges = static_cast<const char*>(edges_);
  // The first few lines: a blob's edges, or the start of a larger path's.
  const uint32_t bytes = std::min<uint32_t>(edgeBytes_, 1024);
  for (uint32_t k = 0; k < bytes; k += 64) __builtin_prefetch(edges + k);
}

PreparedFill::PreparedFill() = default;
PreparedFill::~PreparedFill() = default;
PreparedFill::PreparedFill(PreparedFill&&) noexcept = default;
PreparedFill& PreparedFill::operator=(PreparedFill&&) noexcept = default;

PolygonFiller::PolygonFiller() = default;
PolygonFiller::~PolygonFiller() = default;
PolygonFiller::PolygonFiller(const PolygonFiller&) {}
PolygonFiller& PolygonFiller::operator=(const PolygonFiller&) {
  return *this;
}
PolygonFiller::PolygonFiller(PolygonFiller&&) noexcept = default;
PolygonFiller& PolygonFiller::operator=(PolygonFiller&&) noexcept = default;

namespace {

raster::PremultipliedColor Premultiply(const float argb[4], float alpha) {
  uint8_t bytes[4];
  SourceBytes(argb, alpha, bytes);
  return raster::PremultipliedColor{bytes[0], bytes[1], bytes[2], bytes[3]};
}

bool IsUsable(const Surface& s) {
  return s.pixels != nullptr && s.width > 0 && s.height > 0 &&
         int64_t{s.rowBytes} >= 4 * int64_t{s.width};
}

// Contour ends, clamped so that each lies between the previous one and the
// point count: a malformed list reads no point that is not there.
uint32_t ContourEnd(const PathData& path, uint32_t i, uint32_t begin) {
  return std::clamp(path.contourEnds[i], begin, path.pointCount);
}

// Pixel range [lo, hi) of one axis that the path's bounds [minimum, maximum]
// can touch on a surface of `size` pixels; empty when it touches none.
void PixelRange(float minimum, float maximum, int32_t size, int32_t& lo, int32_t& hi) {
  const double first = std::max(0.0, std::floor(static_cast<double>(minimum)));
  const double last = std::min(static_cast<double>(size), std::ceil(static_cast<double>(maximum)));
  lo = hi = 0;
  if (first < last) {
    lo = static_cast<int32_t>(first);
    hi = static_cast<int32_t>(last);
  }
}

// The surface pixels [left, right) x [top, bottom) a path can touch.
struct PixelBounds {
  int32_t left, right, top, bottom;
};

// Maps the points that the contours use into `device` and finds the pixels
// they can touch; false when the path draws nothing: no fill, no colour, a
// point that is not finite, or nothing on the surface.
bool MapPath(const Surface& target, const PathData& path, const Affine& m, const float argb[4],
             float alpha, std::vector<float>& device, raster::PremultipliedColor& color,
             PixelBounds& bounds) {
  if (!IsUsable(target) || argb == nullptr) return false;
  if (path.contourCount == 0 || path.contourEnds == nullptr || path.pointCount == 0 ||
      path.xy == nullptr) {
    return false;
  }
  color = Premultiply(argb, alpha);
  if (color.a == 0) return false;  // nothing to add, and the destination keeps all

  uint32_t used = 0;
  for (uint32_t i = 0; i < path.contourCount; ++i) used = ContourEnd(path, i, used);
  if (used == 0) return false;
  device.resize(2 * static_cast<size_t>(used));
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  uint32_t i = 0;
#if defined(__SSE2__)
  // Two points at a time, x and y side by side: the same products and sums
  // in the same order, lane for lane. Whether every point is finite is
  // asked once at the end (d - d is 0 for a finite d, NaN otherwise).
  // Among finite values the vector minimum and maximum differ from the
  // scalar ones only in which zero of two they keep, which rounds to the
  // same pixel.
  if (used >= 2) {
    const __m128 ma = _mm_setr_ps(m.a, m.b, m.a, m.b);
    const __m128 mc = _mm_setr_ps(m.c, m.d, m.c, m.d);
    const __m128 mt = _mm_setr_ps(m.tx, m.ty, m.tx, m.ty);
    __m128 lowest = _mm_set1_ps(INFINITY), highest = _mm_set1_ps(-INFINITY);
    __m128 finite = _mm_cmpeq_ps(lowest, lowest);
    for (; i + 2 <= used; i += 2) {
      const __m128 p = _mm_loadu_ps(path.xy + 2 * static_cast<size_t>(i));  // x0 y0 x1 y1
      const __m128 xs = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 0, 0));
      const __m128 ys = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 1, 1));
      const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ma, xs), _mm_mul_ps(mc, ys)), mt);
      _mm_storeu_ps(device.data() + 2 * static_cast<size_t>(i), d);
      finite = _mm_and_ps(finite, _mm_cmpeq_ps(_mm_sub_ps(d, d), _mm_setzero_ps()));
      lowest = _mm_min_ps(lowest, d);
      highest = _mm_max_ps(highest, d);
    }
    if (_mm_movemask_ps(finite) != 0xf) return false;
    lowest = _mm_min_ps(lowest, _mm_movehl_ps(lowest, lowest));
    highest = _mm_max_ps(highest, _mm_movehl_ps(highest, highest));
    minX = _mm_cvtss_f32(lowest);
    minY = _mm_cvtss_f32(_mm_shuffle_ps(lowest, lowest, _MM_SHUFFLE(1, 1, 1, 1)));
    maxX = _mm_cvtss_f32(highest);
    maxY = _mm_cvtss_f32(_mm_shuffle_ps(highest, highest, _MM_SHUFFLE(1, 1, 1, 1)));
  }
#endif
  for (; i < used; ++i) {
    const float x = path.xy[2 * i];
    const float y = path.xy[2 * i + 1];
    const float dx = m.a * x + m.c * y + m.tx;
    const float dy = m.b * x + m.d * y + m.ty;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
    device[2 * i] = dx;
    device[2 * i + 1] = dy;
    minX = std::min(minX, dx);
    maxX = std::max(maxX, dx);
    minY = std::min(minY, dy);
    maxY = std::max(maxY, dy);
  }
  PixelRange(minX, maxX, target.width, bounds.left, bounds.right);
  PixelRange(minY, maxY, target.height, bounds.top, bounds.bottom);
  return bounds.left != bounds.right && bounds.top != bounds.bottom;
}

// One window in practice; a larger polygon is filled in windows of the
// largest size, each exact on its own. Calls visit(window) for each.
template <typename Visit>
void ForEachWindow(const PixelBounds& b, Visit&& visit) {
  using raster::kMaxWindowHeight;
  using raster::kMaxWindowWidth;
  for (int32_t wy = b.top; wy < b.bottom; wy += std::min(kMaxWindowHeight, b.bottom - wy)) {
    for (int32_t wx = b.left; wx < b.right; wx += std::min(kMaxWindowWidth, b.right - wx)) {
      visit(raster::ClipWindow{wx, wy, std::min(kMaxWindowWidth, b.right - wx),
                               std::min(kMaxWindowHeight, b.bottom - wy)});
    }
  }
}

void ClipPath(const raster::ClipWindow& window, const PathData& path,
              const std::vector<float>& device, raster::EdgeList& edges) {
  edges.Begin(window.width, window.height);
  uint32_t begin = 0;
  for (uint32_t i = 0; i < path.contourCount; ++i) {
    const uint32_t end = ContourEnd(path, i, begin);
    raster::ClipContourToWindow(window, device.data() + 2 * static_cast<size_t>(begin), end - begin,
                                edges);
    begin = end;
  }
}

uint8_t* WindowOrigin(const Surface& target, const raster::ClipWindow& window) {
  return target.pixels + static_cast<size_t>(window.top) * static_cast<size_t>(target.rowBytes) +
         4 * static_cast<size_t>(window.left);
}

}  // namespace

void PolygonFiller::Fill(const Surface& target, const PathData& path, const Affine& m,
                         const float argb[4], float alpha) {
  if (!scratch_) scratch_ = std::make_unique<Scratch>();
  Scratch& s = *scratch_;
  raster::PremultipliedColor color;
  PixelBounds bounds;
  if (!MapPath(target, path, m, argb, alpha, s.device, color, bounds)) return;
  const bool prefetch =
      int64_t{target.rowBytes} * int64_t{target.height} > raster::kPrefetchSurfaceBytes;
  ForEachWindow(bounds, [&](const raster::ClipWindow& window) {
    ClipPath(window, path, s.device, s.edges);
    s.cells.Composite(s.edges, WindowOrigin(target, window), target.rowBytes, color, prefetch);
  });
}

void PolygonFiller::Prepare(PreparedFill& fill, const Surface& target, const PathData& path,
                            const Affine& m, const float argb[4], float alpha) {
  fill.firstRow_ = fill.endRow_ = fill.columns_ = 0;
  fill.piece_ = fill.edges_ = nullptr;
  fill.edgeBytes_ = 0;
  if (!fill.data_) fill.data_ = std::make_unique<PreparedFill::Data>();
  PreparedFill::Data& d = *fill.data_;
  d.count = 0;
  if (!scratch_) scratch_ = std::make_unique<Scratch>();
  PixelBounds bounds;
  if (!MapPath(target, path, m, argb, alpha, scratch_->device, d.color, bounds)) return;
  ForEachWindow(bounds, [&](const raster::ClipWindow& window) {
    if (d.count == d.pieces.size()) d.pieces.emplace_back();
    PreparedFill::Data::Piece& piece = d.pieces[d.count];
    piece.window = window;
    ClipPath(window, path, scratch_->device, piece.edges);
    piece.edges.SortIfSeveralBands();
    ++d.count;
  });
  fill.firstRow_ = bounds.top;
  fill.endRow_ = bounds.bottom;
  fill.columns_ = bounds.right - bounds.left;
  if (d.count > 0) {
    fill.piece_ = &d.pieces.front();
    fill.edges_ = d.pieces.front().edges.data();
    fill.edgeBytes_ = static_cast<uint32_t>(std::min<size_t>(d.pieces.front().edges.bytes(), UINT32_MAX));
  }
}

void PolygonFiller::CompositeRows(const PreparedFill& fill, const Surface& target,
                                  int32_t firstRow, int32_t endRow) {
  firstRow = std::max(firstRow, fill.firstRow_);
  endRow = std::min(endRow, fill.endRow_);
  if (firstRow >= endRow) return;
  if (!scratch_) scratch_ = std::make_unique<Scratch>();
  const PreparedFill::Data& d = *fill.data_;
  for (size_t i = 0; i < d.count; ++i) {
    const PreparedFill::Data::Piece& piece = d.pieces[i];
    const int32_t top = piece.window.top;
    const int32_t first = std::max(firstRow - top, 0);
    const int32_t end = std::min(endRow - top, piece.window.height);
    if (first >= end) continue;
    scratch_->cells.CompositeRows(piece.edges, first, end, WindowOrigin(target, piece.window),
                                  target.rowBytes, d.color, /*prefetch=*/false);
  }
}

}  // namespace vexil
