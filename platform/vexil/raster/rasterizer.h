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

// A fill made ready once: its path mapped, clipped to the surface and its
// edges sorted (PolygonFiller::Prepare). PolygonFiller::CompositeRows then
// draws it a range of the surface's rows at a time, each range exactly as
// Fill leaves those rows, so that fills can be drawn band by band in their
// order, with the bytes of one Fill after another, and different bands by
// different threads (each with a filler of its own). Prepared again, it keeps
// its buffers.
class PreparedFill {
 public:
  PreparedFill();
  ~PreparedFill();
  PreparedFill(PreparedFill&&) noexcept;
  PreparedFill& operator=(PreparedFill&&) noexcept;

  // The surface rows [firstRow, endRow) the fill can touch; empty when it
  // draws nothing.
  int32_t firstRow() const { return firstRow_; }
  int32_t endRow() const { return endRow_; }
  // How many columns of those rows it can touch.
  int32_t columns() const { return columns_; }

  // Asks for what drawing it will read first (its window and edges), so
  // that a caller about to draw several fills can have the next one's
  // brought into cache while it draws this one.
  void Prefetch() const;

 private:
  friend class PolygonFiller;
  struct Data;
  std::unique_ptr<Data> data_;
  int32_t firstRow_ = 0;
  int32_t endRow_ = 0;
  int32_t columns_ = 0;
  // The first window's record and edges, for Prefetch.
  const void* piece_ = nullptr;
  const void* edges_ = nullptr;
  uint32_t edgeBytes_ = 0;
};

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

  // Makes `fill` ready to do what Fill would do with the same arguments (it
  // reads target's size only). Throws std::bad_alloc when a buffer cannot
  // grow; `fill` then draws nothing.
  void Prepare(PreparedFill& fill, const Surface& target, const PathData& path, const Affine& m,
               const float argb[4], float alpha);

  // Composites rows [firstRow, endRow) of `fill` onto target, a surface of
  // the size it was prepared for: those rows become what Fill makes of them.
  // Throws std::bad_alloc when the cells cannot grow.
  void CompositeRows(const PreparedFill& fill, const Surface& target, int32_t firstRow,
                     int32_t endRow);

 private:
  struct Scratch;
  std::unique_ptr<Scratch> scratch_;
};

namespace raster {

// The ways the runs of pixels inside a polygon are blended: one pixel at a
// time, SSE2 vectors, AVX2 vectors, AVX-512 vectors. The fastest one the build and the
// processor have is chosen at load; tests choose each in turn, so that every
// compiled path runs.
enum class SpanPath { kScalar, kSse2, kAvx2, kAvx512 };
constexpr SpanPath kSpanPaths[] = {SpanPath::kScalar, SpanPath::kSse2, SpanPath::kAvx2,
                                   SpanPath::kAvx512};
const char* SpanPathName(SpanPath path);
bool SpanPathAvailable(SpanPath path);
SpanPath BestSpanPath();
// Makes fills take `path` from now on; false (and no change) when this
// build or processor lacks it. Not for use while another thread fills.
bool SelectSpanPath(SpanPath path);
SpanPath SelectedSpanPath();

}  // namespace raster

}  // namespace vexil
