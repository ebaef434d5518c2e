// Figures for the engine's inner loops, each per unit of its own work, so
// that a flat rate across the arguments shows a cost proportional to it.
// Nothing here asserts a time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "bench/engine/painter_setup.h"
#include "src/brush/painter.h"
#include "src/paint/step_workers.h"

namespace {

constexpr Vec4 kColor{0.3f, 0.5f, 0.7f, 0.8f};

// Step, per vertex-step: 400 blobs of one size on wet canvas that never
// finish, as the outlines creep and re-space; the second argument is the
// number of threads that share the step.
void BM_Step(benchmark::State& state) {
  const float diameter = static_cast<float>(state.range(0));
  daubly_bench::BenchPort();
  PaintLayer layer(768, 1024);
  StepWorkers workers(static_cast<int32_t>(state.range(1)));
  layer.stepWorkers = &workers;
  int64_t vertices = 0;
  const float h = diameter / 4.0f;
  const int32_t count = diameter < 20.0f ? 12 : 25;
  for (int i = 0; i < 400; ++i) {
    const Point2 p{100.0f + static_cast<float>(i % 20) * 28.0f, 100.0f + static_cast<float>(i / 20) * 40.0f};
    layer.WetDisc(p, diameter * 2.0f);
    layer.DepositDab(p, {0.0f, h}, h, count, 1 << 30, kColor);
    vertices += count;
  }
  for (auto _ : state) layer.Step({0.0f, 0.0f});
  state.SetItemsProcessed(state.iterations() * vertices);
}
BENCHMARK(BM_Step)->ArgsProduct({{8, 30, 120}, {1, 4}});

// WetSegment, per unit of length × radius: the wetting visits the cells
// near the segment only, so the rate stays flat across lengths and radii.
void BM_WetSegment(benchmark::State& state) {
  const float length = static_cast<float>(state.range(0));
  const float diameter = static_cast<float>(state.range(1));
  daubly_bench::BenchPort();
  PaintLayer layer(768, 1024);
  const Point2 from{40.0f, 60.0f};
  const Point2 to{40.0f + length * 0.6f, 60.0f + length * 0.8f};
  for (auto _ : state) {
    layer.lastWetPoint = from;
    layer.WetSegment(to, diameter);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * static_cast<double>(length) *
                                               diameter / 2.0));
}
BENCHMARK(BM_WetSegment)->ArgsProduct({{50, 200, 800}, {8, 30, 120}});

// A straight walk with its wetting and dabs, per unit of length.
void BM_WalkTo(benchmark::State& state) {
  const float diameter = static_cast<float>(state.range(0));
  auto painter = daubly_bench::NewBenchPainter(diameter);
  painter->BeginStroke({100.0f, 100.0f});
  constexpr float kStep = 7.0f;  // below 4 spacings for every diameter here: straight
  int walks = 0;
  for (auto _ : state) {
    if (++walks == 2000) {
      // Keep the layer small: start again on a fresh painter.
      state.PauseTiming();
      painter = daubly_bench::NewBenchPainter(diameter);
      painter->BeginStroke({100.0f, 100.0f});
      walks = 0;
      state.ResumeTiming();
    }
    const float x = 100.0f + static_cast<float>(walks % 80) * kStep;
    const float y = 100.0f + static_cast<float>((walks / 80) % 2) * 3.0f + static_cast<float>(walks / 160) * 30.0f;
    painter->WalkTo({x, y});
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kStep));
}
BENCHMARK(BM_WalkTo)->Arg(8)->Arg(30)->Arg(60);

// DepositDab, per dab (one paint made in the graphics library each).
void BM_DepositDab(benchmark::State& state) {
  const int32_t vertexCount = static_cast<int32_t>(state.range(0));
  daubly_bench::BenchPort();
  auto layer = std::make_unique<PaintLayer>(768, 1024);
  int dabs = 0;
  for (auto _ : state) {
    if (++dabs == 20000) {
      state.PauseTiming();
      layer = std::make_unique<PaintLayer>(768, 1024);
      dabs = 0;
      state.ResumeTiming();
    }
    layer->DepositDab({300.0f, 400.0f}, {2.0f, 1.0f}, 7.5f, vertexCount, 12, kColor);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DepositDab)->Arg(5)->Arg(25)->Arg(75);

// The binary reader's snapshot of a layer holding a stroke's wet blobs and
// wetting, and the sharing it ends when the next step and wetting write.
void BM_SnapshotAndStep(benchmark::State& state) {
  auto painter = daubly_bench::NewBenchPainter(30.0f);
  painter->BeginStroke({100.0f, 200.0f});
  for (int i = 1; i <= 100; ++i)
    painter->AddPoint({100.0f + 5.0f * i, 200.0f + (i % 2 ? 30.0f : -30.0f)});
  PaintLayer& live = *painter->liveLayer;
  for (auto _ : state) {
    PaintLayer snapshot(live);
    live.Step({0.0f, 0.0f});
    live.WetDisc({300.0f, 220.0f}, 30.0f);
    benchmark::DoNotOptimize(snapshot.noiseCursor);
  }
  state.counters["blobs"] = static_cast<double>(live.blobs.size());
}
BENCHMARK(BM_SnapshotAndStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
