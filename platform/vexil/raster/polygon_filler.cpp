// PolygonFiller: maps the path, finds the window of the surface it can touch,
// and runs the clipper, the cell rasterizer and the compositor over it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/vexil/raster/cell_rasterizer_p.h"
#include "platform/vexil/raster/edge_clipper_p.h"
#include "platform/vexil/raster/rasterizer.h"
#include "platform/vexil/raster/span_compositor_p.h"

namespace vexil {

struct PolygonFiller::Scratch {
  std::vector<float> device;  // the path's points in device space, x, y
  raster::CellRasterizer cells;
};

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

}  // namespace

void PolygonFiller::Fill(const Surface& target, const PathData& path, const Affine& m,
                         const float argb[4], float alpha) {
  if (!IsUsable(target) || argb == nullptr) return;
  if (path.contourCount == 0 || path.contourEnds == nullptr || path.pointCount == 0 ||
      path.xy == nullptr) {
    return;
  }
  const raster::PremultipliedColor color = Premultiply(argb, alpha);
  if (color.a == 0) return;  // nothing to add, and the destination keeps all
  if (!scratch_) scratch_ = std::make_unique<Scratch>();
  Scratch& s = *scratch_;

  // Map the points that the contours use; any point that is not finite
  // makes the whole path draw nothing.
  uint32_t used = 0;
  for (uint32_t i = 0; i < path.contourCount; ++i) used = ContourEnd(path, i, used);
  if (used == 0) return;
  s.device.resize(2 * static_cast<size_t>(used));
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (uint32_t i = 0; i < used; ++i) {
    const float x = path.xy[2 * i];
    const float y = path.xy[2 * i + 1];
    const float dx = m.a * x + m.c * y + m.tx;
    const float dy = m.b * x + m.d * y + m.ty;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    s.device[2 * i] = dx;
    s.device[2 * i + 1] = dy;
    minX = std::min(minX, dx);
    maxX = std::max(maxX, dx);
    minY = std::min(minY, dy);
    maxY = std::max(maxY, dy);
  }

  int32_t left, right, top, bottom;
  PixelRange(minX, maxX, target.width, left, right);
  PixelRange(minY, maxY, target.height, top, bottom);
  if (left == right || top == bottom) return;

  // One window in practice; a larger polygon is filled in windows of the
  // largest size, each exact on its own.
  using raster::kMaxWindowHeight;
  using raster::kMaxWindowWidth;
  for (int32_t wy = top; wy < bottom; wy += std::min(kMaxWindowHeight, bottom - wy)) {
    for (int32_t wx = left; wx < right; wx += std::min(kMaxWindowWidth, right - wx)) {
      const raster::ClipWindow window{wx, wy, std::min(kMaxWindowWidth, right - wx),
                                      std::min(kMaxWindowHeight, bottom - wy)};
      s.cells.Begin(window.width, window.height);
      uint32_t begin = 0;
      for (uint32_t i = 0; i < path.contourCount; ++i) {
        const uint32_t end = ContourEnd(path, i, begin);
        for (uint32_t j = begin; j < end; ++j) {
          const uint32_t k = j + 1 < end ? j + 1 : begin;  // closed implicitly
          raster::ClipEdgeToWindow(window, s.device[2 * j], s.device[2 * j + 1], s.device[2 * k],
                                   s.device[2 * k + 1], s.cells);
        }
        begin = end;
      }
      uint8_t* origin = target.pixels +
                        static_cast<size_t>(wy) * static_cast<size_t>(target.rowBytes) +
                        4 * static_cast<size_t>(wx);
      s.cells.Composite(origin, target.rowBytes, color);
    }
  }
}

}  // namespace vexil
