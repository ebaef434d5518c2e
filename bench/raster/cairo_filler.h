// The same polygon fill as vexil::PolygonFiller, drawn by cairo: an image
// surface ARGB32 on the target's own pixel memory, default antialias,
// OPERATOR_OVER, fill rule WINDING. For benchmarks and as an independent
// reference in tests; never part of the plug-in.
//
// cairo's pixel is a native-endian 32-bit word 0xAARRGGBB, not the bytes
// A, R, G, B: a surface drawn only through this filler holds every pixel in
// cairo's order (source-over treats the channels alike, so the image is ours
// with each pixel in that order). CairoWordsToArgbBytes turns it into ours.
#pragma once

#include "platform/vexil/raster/rasterizer.h"

struct _cairo;
struct _cairo_surface;

namespace daubly_bench {

// How the colour reaches cairo. kCairoColor: as components and alpha in
// 0..1, which cairo turns into 8-bit premultiplied bytes its own way (16-bit
// values cut to their high byte: a faint colour loses up to a whole step).
// kSameBytes: as the very bytes vexil::SourceBytes gives our filler, so that
// only the rasterizers differ.
enum class CairoSource { kCairoColor, kSameBytes };

class CairoPolygonFiller {
 public:
  explicit CairoPolygonFiller(CairoSource source = CairoSource::kCairoColor) : source_(source) {}
  ~CairoPolygonFiller();
  CairoPolygonFiller(const CairoPolygonFiller&) = delete;
  CairoPolygonFiller& operator=(const CairoPolygonFiller&) = delete;

  // Same arguments and rules as vexil::PolygonFiller::Fill: points mapped by
  // `m` in float as written, colour and alpha clamped, a path with a
  // non-finite device point draws nothing. The surface's rowBytes must be a
  // multiple of 4.
  void Fill(const vexil::Surface& target, const vexil::PathData& path, const vexil::Affine& m,
            const float argb[4], float alpha);
  // The same, clipped to the rows [firstRow, endRow).
  void FillRows(const vexil::Surface& target, const vexil::PathData& path, const vexil::Affine& m,
                const float argb[4], float alpha, int32_t firstRow, int32_t endRow);

 private:
  void Bind(const vexil::Surface& target);

  // Kept while fills go to the same pixels: making a cairo context costs
  // more than a small fill.
  CairoSource source_;
  _cairo_surface* surface_ = nullptr;
  _cairo* context_ = nullptr;
  vexil::Surface bound_{};
};

// Reorders every pixel from cairo's word to the bytes A, R, G, B, and back.
void CairoWordsToArgbBytes(const vexil::Surface& surface);
void ArgbBytesToCairoWords(const vexil::Surface& surface);

}  // namespace daubly_bench
