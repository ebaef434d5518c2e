// Fill time per polygon, our rasterizer against cairo, on the same blob
// polygons at three output sizes. The cairo runs also report how far the two
// images of the whole set lie apart (mean and 99.9th percentile per sample,
// in 1/255 steps).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/raster/blob_polygons.h"
#include "bench/raster/cairo_filler.h"
#include "platform/vexil/raster/rasterizer.h"

namespace {

constexpr uint32_t kPolygons = 4000;
constexpr vexil::Affine kIdentity{1, 0, 0, 1, 0, 0};

// A transparent black image at the start. surface() points into the vector, so the Canvas must
// outlive whatever keeps that surface.
struct Canvas {
  int32_t width, height;
  std::vector<uint8_t> pixels;
  explicit Canvas(int32_t w, int32_t h)
      : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0) {}
  vexil::Surface surface() { return vexil::Surface{pixels.data(), width, height, 4 * width}; }
};

// The slot depends on width alone, so each benchmarked size needs its own: 1024, 2048 and 4096
// take slots 0, 1 and 2. The outer vector never grows, which keeps returned references valid, and
// both rasterizers get the same polygons.
const std::vector<daubly_bench::BlobPolygon>& Blobs(int32_t width, int32_t height) {
  static std::vector<std::vector<daubly_bench::BlobPolygon>> cache(3);
  const size_t slot = width <= 1024 ? 0 : (width <= 2048 ? 1 : 2);
  if (cache[slot].empty())
    cache[slot] = daubly_bench::MakeBlobPolygons(kPolygons, width, height, 5);
  return cache[slot];
}

template <typename Filler>
void FillOne(Filler& filler, Canvas& canvas, const daubly_bench::BlobPolygon& blob) {
  // Serves as both point count and the single contour's end: 20 floats make 10 points. PathData
  // holds its address, so it is good only for this call.
  const uint32_t end = static_cast<uint32_t>(blob.xy.size() / 2);
  filler.Fill(canvas.surface(), vexil::PathData{blob.xy.data(), end, &end, 1}, kIdentity, blob.argb,
              blob.alpha);
}

template <typename Filler>
void FillAll(Filler& filler, Canvas& canvas, const std::vector<daubly_bench::BlobPolygon>& blobs) {
  for (const daubly_bench::BlobPolygon& blob : blobs) FillOne(filler, canvas, blob);
}

template <typename Filler>
void BM_Fill(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  const int32_t height = static_cast<int32_t>(state.range(1));
  const std::vector<daubly_bench::BlobPolygon>& blobs = Blobs(width, height);
  // Declared before the filler so that it is destroyed after it; the cairo filler keeps a surface
  // on these pixels.
  Canvas canvas(width, height);
  Filler filler;
  size_t next = 0;
  // One iteration fills one polygon, wrapping round the set. The canvas is not cleared, so later
  // fills blend over earlier ones.
  for (auto _ : state) {
    FillOne(filler, canvas, blobs[next]);
    next = next + 1 == blobs.size() ? 0 : next + 1;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("per polygon");
}

// The whole set drawn once by each rasterizer, compared sample by sample.
void ReportDifference(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  const int32_t height = static_cast<int32_t>(state.range(1));
  const std::vector<daubly_bench::BlobPolygon>& blobs = Blobs(width, height);
  Canvas ours(width, height), theirs(width, height);
  vexil::PolygonFiller filler;
  FillAll(filler, ours, blobs);
  {
    // The inner scope destroys the cairo filler before its pixels are reordered below.
    daubly_bench::CairoPolygonFiller cairo;
    FillAll(cairo, theirs, blobs);
  }
  // Without this, a little-endian machine would compare our alpha with cairo's blue.
  daubly_bench::CairoWordsToArgbBytes(theirs.surface());
  std::array<uint64_t, 256> histogram{};
  uint64_t sum = 0;
  for (size_t i = 0; i < ours.pixels.size(); ++i) {
    const int d = std::abs(int{ours.pixels[i]} - int{theirs.pixels[i]});
    sum += static_cast<uint64_t>(d);
    ++histogram[static_cast<size_t>(d)];
  }
  const double samples = static_cast<double>(ours.pixels.size());
  uint64_t seen = 0;
  int p999 = 0, maximum = 0;
  // p999 ends as the smallest difference that covers 99.9% of the samples. With 2000 samples, 1990
  // at 0, 9 at 3 and 1 at 9, the limit is 1998: the count passes it at 3, so p999 is 3 and the
  // maximum 9.
  for (int v = 0; v < 256; ++v) {
    if (double(seen) < 0.999 * samples) p999 = v;
    seen += histogram[static_cast<size_t>(v)];
    if (histogram[static_cast<size_t>(v)]) maximum = v;
  }
  state.counters["diff_mean"] = static_cast<double>(sum) / samples;
  state.counters["diff_p999"] = p999;
  state.counters["diff_max"] = maximum;
}

// The comparison follows the timed loop, so it adds nothing to the measured time. It draws on
// fresh canvases because the timed one holds as many fills as there were iterations.
void BM_FillCairo(benchmark::State& state) {
  BM_Fill<daubly_bench::CairoPolygonFiller>(state);
  ReportDifference(state);
}

// One polygon over the whole image: a star of `state.range(0)` points,
// translucent, the case where many bands and many edges meet.
template <typename Filler>
void BM_FillLargeStar(benchmark::State& state) {
  const int32_t width = 4096, height = 3072;
  const int points = static_cast<int>(state.range(0));
  std::vector<float> xy;
  // Outer and inner vertices alternate, and i stops short of 2 * points, keeping the angle below
  // 2pi as CosSin requires. With 8 points, vertex 4 lies at y = 1536 + 1600 = 3136, past the 3072
  // rows, so clipping is included.
  for (int i = 0; i < 2 * points; ++i) {
    double c, s;
    daubly_bench::CosSin(3.141592653589793 * i / points, c, s);
    const double r = (i % 2 == 0 ? 1600.0 : 900.0);
    xy.push_back(static_cast<float>(width / 2 + r * c));
    xy.push_back(static_cast<float>(height / 2 + r * s));
  }
  const uint32_t end = static_cast<uint32_t>(xy.size() / 2);
  const float argb[4] = {1.0f, 0.3f, 0.6f, 0.9f};
  Canvas canvas(width, height);
  Filler filler;
  for (auto _ : state) {
    filler.Fill(canvas.surface(), vexil::PathData{xy.data(), end, &end, 1}, kIdentity, argb, 0.01f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("per polygon");
}

// Each pair arrives as range(0), the width, and range(1), the height. A new width must not share a
// slot in Blobs with another size.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1024, 768})->Args({2048, 1536})->Args({4096, 3072});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK_TEMPLATE(BM_Fill, vexil::PolygonFiller)->Name("BM_FillOurs")->Apply(Sizes);
BENCHMARK(BM_FillCairo)->Apply(Sizes);
// The argument counts star points, so the paths have 16 and 4000 vertices.
BENCHMARK_TEMPLATE(BM_FillLargeStar, vexil::PolygonFiller)
    ->Name("BM_FillLargeStarOurs")
    ->Arg(8)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FillLargeStar, daubly_bench::CairoPolygonFiller)
    ->Name("BM_FillLargeStarCairo")
    ->Arg(8)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
