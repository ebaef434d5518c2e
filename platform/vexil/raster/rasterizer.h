// The polygon filler behind the graphics stand-in's Fill: a path mapped
// through an affine matrix, filled by the non-zero winding rule with exact
// area anti-aliasing, composited source-over with one constant colour.
#pragma once

#include <cstdint>
#include <memory>

namespace vexil {

// device point = (a*x + c*y + tx, b*x + d*y + ty), float operations in that
// order.
struct Affine {
  float a, b, c, d, tx, ty;
};

// 4 bytes per pixel, in the order A, R, G, B, premultiplied. rowBytes is the
// distance between rows; it must be at least 4 * width.
struct Surface {
  uint8_t* pixels;
  int32_t width;
  int32_t height;
  int32_t rowBytes;
};

// Contour i is points [contourEnds[i-1], contourEnds[i]) (the first starts
// at point 0); each is closed implicitly.
struct PathData {
  const float* xy;
  uint32_t pointCount;
  const uint32_t* contourEnds;
  uint32_t contourCount;
};

// The colour a fill composites, before coverage: the bytes A, R, G, B of
// argb at opacity argb[0] * alpha, premultiplied, each rounded to nearest
// (components and alpha clamped to 0..1, NaN as 0); R, G, B <= A.
void SourceBytes(const float argb[4], float alpha, uint8_t bytes[4]);

// Keeps its scratch buffers between fills, so that filling in a steady state
// allocates nothing. Not safe for use from two threads at once; a copy starts
// with empty scratch.
class PolygonFiller {
 public:
  PolygonFiller();
  ~PolygonFiller();
  PolygonFiller(const PolygonFiller&);
  PolygonFiller& operator=(const PolygonFiller&);
  PolygonFiller(PolygonFiller&&) noexcept;
  PolygonFiller& operator=(PolygonFiller&&) noexcept;

  // Fills `path` mapped by `m` onto `target`: non-zero winding, coverage =
  // min(1, |winding area|) per pixel, source-over of argb (A, R, G, B, each
  // clamped to 0..1, NaN as 0) at opacity argb[0] * alpha (alpha clamped
  // likewise). Clipped to the surface. A path with any NaN or infinite
  // device coordinate draws nothing; so does an unusable surface (null
  // pixels, empty, rowBytes below 4 * width). Throws std::bad_alloc when
  // its scratch cannot grow; the filler stays usable.
  void Fill(const Surface& target, const PathData& path, const Affine& m, const float argb[4],
            float alpha);

 private:
  struct Scratch;
  std::unique_ptr<Scratch> scratch_;
};

namespace raster {

// The ways the runs of pixels inside a polygon are blended: one pixel at a
// time, SSE2 vectors, AVX2 vectors. The fastest one the build and the
// processor have is chosen at load; tests choose each in turn, so that every
// compiled path runs.
enum class SpanPath { kScalar, kSse2, kAvx2 };
constexpr SpanPath kSpanPaths[] = {SpanPath::kScalar, SpanPath::kSse2, SpanPath::kAvx2};
const char* SpanPathName(SpanPath path);
bool SpanPathAvailable(SpanPath path);
SpanPath BestSpanPath();
// Makes fills take `path` from now on; false (and no change) when this
// build or processor lacks it. Not for use while another thread fills.
bool SelectSpanPath(SpanPath path);
SpanPath SelectedSpanPath();

}  // namespace raster

}  // namespace vexil
