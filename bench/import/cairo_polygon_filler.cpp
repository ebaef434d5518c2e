// The graphics stand-in's polygon filler, drawn by cairo instead: linked into
// the bench-only variant of the Quor module in place of our rasterizer, so
// that the same plug-in run draws the same polygons through either one.
//
// The pixels end up in cairo's order (see bench/raster/cairo_filler.h);
// bench_import_run_cairo puts the delivered image back in ours.
#include <cstdlib>
#include <cstring>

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

void PolygonFiller::Fill(const Surface& target, const PathData& path, const Affine& m,
                         const float argb[4], float alpha) {
  if (!scratch_) scratch_ = std::make_unique<Scratch>();
  scratch_->cairo.Fill(target, path, m, argb, alpha);
}

}  // namespace vexil
