// The graphics stand-in's polygon filler, drawn by cairo instead: linked into
// the bench-only variant of the Quor module in place of our rasterizer, so
// that the same plug-in run draws the same polygons through either one.
//
// The pixels end up in cairo's order (see bench/raster/cairo_filler.h);
// bench_import_run_cairo puts the delivered image back in ours.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/raster/cairo_filler.h"
#include "platform/vexil/raster/rasterizer.h"

namespace vexil {

namespace {

// The colour goes over as our filler's own bytes, so that the images differ
// only by the rasterizer; DAUBLY_CAIRO_OWN_COLOR=1 lets cairo convert the
// colour itself instead.
daubly_bench::CairoSource SourceMode() {
  const char* own = std::getenv("DAUBLY_CAIRO_OWN_COLOR");
  return own != nullptr && std::strcmp(own, "1") == 0 ? daubly_bench::CairoSource::kCairoColor
                                                       : daubly_bench::CairoSource::kSameBytes;
}

}  // namespace

struct PolygonFiller::Scratch {
  daubly_bench::CairoPolygonFiller cairo{SourceMode()};
};

PolygonFiller::PolygonFiller() = default;
PolygonFiller::~PolygonFiller() = default;
PolygonFiller::PolygonFiller(const PolygonFiller&) {}
PolygonFiller& PolygonFiller::operator=(const PolygonFiller&) { return *this; }
PolygonFiller::PolygonFiller(PolygonFiller&&) noexcept = default;
PolygonFiller& PolygonFiller::operator=(PolygonFiller&&) noexcept = default;

// A prepared fill is its arguments, kept; cairo draws it a range of rows at
// a time through a clip.
struct PreparedFill::Data {
  std::vector<float> xy;
  std::vector<uint32_t> contourEnds;
  Affine m{};
  float argb[4] = {};
  float alpha = 0;
};

PreparedFill::PreparedFill() = default;
PreparedFill::~PreparedFill() = default;
PreparedFill::PreparedFill(PreparedFill&&) noexcept = default;
PreparedFill& PreparedFill::operator=(PreparedFill&&) noexcept = default;

// Nothing worth asking for ahead: cairo reads the path anew.
void PreparedFill::Prefetch() const {}

void PolygonFiller::Prepare(PreparedFill& fill, const Surface& target, const PathData& path,
                            const Affine& m, const float argb[4], float alpha) {
  fill.firstRow_ = fill.endRow_ = fill.columns_ = 0;
  if (!fill.data_) fill.data_ = std::make_unique<PreparedFill::Data>();
  PreparedFill::Data& d = *fill.data_;
  d.xy.assign(path.xy, path.xy + 2 * static_cast<size_t>(path.pointCount));
  d.contourEnds.assign(path.contourEnds, path.contourEnds + path.contourCount);
  d.m = m;
  std::memcpy(d.argb, argb, sizeof d.argb);
  d.alpha = alpha;
  // The rows the points can reach; cairo checks the rest itself.
  float top = INFINITY, bottom = -INFINITY;
  for (uint32_t i = 0; i < path.pointCount; ++i) {
    const float y = m.b * path.xy[2 * i] + m.d * path.xy[2 * i + 1] + m.ty;
    if (!std::isfinite(y)) return;
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  if (!(top <= bottom)) return;
  fill.firstRow_ = static_cast<int32_t>(std::clamp(std::floor(top), 0.0f, float(target.height)));
  fill.endRow_ = static_cast<int32_t>(std::clamp(std::ceil(bottom), 0.0f, float(target.height)));
  fill.columns_ = target.width;
}

void PolygonFiller::CompositeRows(const PreparedFill& fill, const Surface& target,
                                  int32_t firstRow, int32_t endRow) {
  firstRow = std::max(firstRow, fill.firstRow_);
  endRow = std::min(endRow, fill.endRow_);
  if (firstRow >= endRow) return;
  if (!scratch_) scratch_ = std::make_unique<Scratch>();
  const PreparedFill::Data& d = *fill.data_;
  const PathData path{d.xy.data(), static_cast<uint32_t>(d.xy.size() / 2), d.contourEnds.data(),
                      static_cast<uint32_t>(d.contourEnds.size())};
  scratch_->cairo.FillRows(target, path, d.m, d.argb, d.alpha, firstRow, endRow);
}

void PolygonFiller::Fill(const Surface& target, const PathData& path, const Affine& m,
                         const float argb[4], float alpha) {
  if (!scratch_) scratch_ = std::make_unique<Scratch>();
  scratch_->cairo.Fill(target, path, m, argb, alpha);
}

}  // namespace vexil
