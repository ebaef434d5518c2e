// Figures for the engine's inner loops; nothing here asserts a time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "bench/engine/painter_setup.h"
#include "src/brush/painter.h"

namespace {

// A zig-zag stroke over the middle of the canvas.
void Stroke(Painter& painter, int points) {
  painter.BeginStroke({100.0f, 200.0f});
  for (int i = 1; i <= points; ++i)
    painter.AddPoint({100.0f + 5.0f * i, 200.0f + (i % 2 ? 30.0f : -30.0f)});
}

// One step of every wet blob of a medium-brush stroke on wet canvas.
void BM_StepWetStroke(benchmark::State& state) {
  auto painter = daubly_bench::NewBenchPainter(30.0f);
  Stroke(*painter, 100);
  const PaintLayer fresh(*painter->liveLayer);
  int64_t vertices = 0;
  for (const PaintBlob& blob : fresh.blobs) vertices += blob.vertexCount;
  for (auto _ : state) {
    state.PauseTiming();
    PaintLayer layer(fresh);
    state.ResumeTiming();
    layer.Step({0.0f, 0.0f});
    benchmark::DoNotOptimize(layer.noiseCursor);
  }
  state.SetItemsProcessed(state.iterations() * vertices);
  state.counters["blobs"] = static_cast<double>(fresh.blobs.size());
}
BENCHMARK(BM_StepWetStroke);

// Wetting a long diagonal walk: only the cells near the segment are visited.
void BM_WetSegment(benchmark::State& state) {
  auto painter = daubly_bench::NewBenchPainter(static_cast<float>(state.range(0)));
  PaintLayer& layer = *painter->liveLayer;
  for (auto _ : state) {
    layer.lastWetPoint = {10.0f, 10.0f};
    layer.WetSegment({750.0f, 1010.0f}, static_cast<float>(state.range(0)));
  }
}
BENCHMARK(BM_WetSegment)->Arg(8)->Arg(60);

// A straight walk of ten million spacings that crosses the canvas.
void BM_FarWalk(benchmark::State& state) {
  auto painter = daubly_bench::NewBenchPainter(8.0f);
  for (auto _ : state) {
    state.PauseTiming();
    painter = daubly_bench::NewBenchPainter(8.0f);
    painter->lastPoint = {-1e7f, 500.0f};
    state.ResumeTiming();
    painter->WalkTo({1e7f, 510.0f});
    benchmark::DoNotOptimize(painter->carriedDistance);
  }
}
BENCHMARK(BM_FarWalk)->Unit(benchmark::kMillisecond);

// The binary reader's copy of the live layer at every stroke start.
void BM_LayerCopy(benchmark::State& state) {
  auto painter = daubly_bench::NewBenchPainter(30.0f);
  Stroke(*painter, 100);
  for (auto _ : state) {
    PaintLayer copy(*painter->liveLayer);
    benchmark::DoNotOptimize(copy.noiseCursor);
  }
}
BENCHMARK(BM_LayerCopy)->Unit(benchmark::kMicrosecond);

// Drying a canvas that is wet all over.
void BM_DryMap(benchmark::State& state) {
  auto painter = daubly_bench::NewBenchPainter(2000.0f);
  painter->liveLayer->WetDisc({384.0f, 512.0f}, 4000.0f);
  for (auto _ : state) {
    painter->liveLayer->DryMap();
    if (!painter->liveLayer->Wetness().At(0, 0)) painter->liveLayer->WetDisc({384.0f, 512.0f}, 4000.0f);
  }
}
BENCHMARK(BM_DryMap)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
