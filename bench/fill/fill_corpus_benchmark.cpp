// Fill throughput on a corpus painting's own polygons: every fill that one
// import handed to the graphics library (recorded by bench_import_run
// --polygons at 1024 × 768), replayed in order through our rasterizer and
// through cairo at 1, 2 and 4 times that size (the recorded matrix scaled).
// Ours twice: one polygon at a time ("ours"), and through the graphics
// stand-in's fill queue, batched and drawn band by band by one worker
// ("batched1") and by the machine's cores, at most 4 ("batched" + count),
// each run ending when the queue has drawn every fill.
// Also at an eighth of the size (FillCorpusTiny, one polygon at a time: a
// 128 x 96 thumbnail's polygons, a few pixels across).
// Reported per polygon; bench/compare reads the ratios to cairo at each size.
//
//   bench_fill_corpus --polygons FILE [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "bench/import/polygon_record.h"
#include "bench/raster/cairo_filler.h"
#include "platform/vexil/fill_queue.h"
#include "platform/vexil/raster/rasterizer.h"
#include "platform/vexil/vexil_objects_p.h"

namespace {

constexpr int32_t kBaseWidth = 1024;
constexpr int32_t kBaseHeight = 768;

std::vector<daubly_bench::RecordedFill> fills;

// Device points scaled by k: the matrix's rows multiplied by k.
vexil::Affine Scaled(const float m[6], float k) {
  return vexil::Affine{m[0] * k, m[1] * k, m[2] * k, m[3] * k, m[4] * k, m[5] * k};
}

vexil::PathData PathOf(const daubly_bench::RecordedFill& fill) {
  return vexil::PathData{fill.xy.data(), static_cast<uint32_t>(fill.xy.size() / 2),
                         fill.contourEnds.data(), static_cast<uint32_t>(fill.contourEnds.size())};
}

// A cleared image of width x height and the recorded matrices scaled by k.
struct Canvas {
  Canvas(int32_t width, int32_t height, float k)
      : pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4),
        surface{pixels.data(), width, height, 4 * width} {
    for (const auto& fill : fills) matrices.push_back(Scaled(fill.matrix, k));
  }
  void Clear() { std::memset(pixels.data(), 0, pixels.size()); }

  std::vector<uint8_t> pixels;
  vexil::Surface surface;
  std::vector<vexil::Affine> matrices;
};

// The fills at `scale` / `shrink` times the recorded size.
template <typename Filler>
void FillCorpusAt(benchmark::State& state, int32_t scale, int32_t shrink) {
  const int32_t width = kBaseWidth * scale / shrink, height = kBaseHeight * scale / shrink;
  Canvas canvas(width, height, static_cast<float>(scale) / static_cast<float>(shrink));
  Filler filler;
  for (auto _ : state) {
    state.PauseTiming();
    canvas.Clear();
    state.ResumeTiming();
    for (size_t i = 0; i < fills.size(); ++i) {
      filler.Fill(canvas.surface, PathOf(fills[i]), canvas.matrices[i], fills[i].argb,
                  fills[i].alpha);
    }
    benchmark::DoNotOptimize(canvas.pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fills.size()));
  state.counters["polygons"] = static_cast<double>(fills.size());
}

template <typename Filler>
void BM_FillCorpus(benchmark::State& state) {
  FillCorpusAt<Filler>(state, static_cast<int32_t>(state.range(0)), 1);
}

// The same polygons a few pixels across: the painting as a 128 x 96
// thumbnail, where a fill's fixed costs outweigh its pixels.
template <typename Filler>
void BM_FillCorpusTiny(benchmark::State& state) {
  FillCorpusAt<Filler>(state, 1, static_cast<int32_t>(state.range(0)));
}

// The same fills queued on the graphics stand-in's port path: deferred one
// after another as the engine would, then waited for as a read would.
void BM_FillCorpusQueued(benchmark::State& state) {
  const auto scale = static_cast<int32_t>(state.range(0));
  const auto threads = static_cast<int32_t>(state.range(1));
  const int32_t width = kBaseWidth * scale, height = kBaseHeight * scale;
  Canvas canvas(width, height, static_cast<float>(scale));
  vexil::SetFillDeferral(vexil::FillDeferral::worker);
  vexil::SetFillThreads(threads);
  vexil::PortObject port;  // only marked if a fill runs out of memory
  for (auto _ : state) {
    state.PauseTiming();
    canvas.Clear();
    state.ResumeTiming();
    for (size_t i = 0; i < fills.size(); ++i) {
      if (vexil::DeferFill(port, canvas.surface, PathOf(fills[i]), canvas.matrices[i],
                           fills[i].argb, fills[i].alpha) != vexil::Deferred::queued) {
        state.SkipWithError("a fill was not queued");
        return;
      }
    }
    vexil::FlushFillsOf(canvas.pixels.data());
    benchmark::DoNotOptimize(canvas.pixels.data());
    benchmark::ClobberMemory();
  }
  if (port.deferredFillFailed) state.SkipWithError("a queued fill ran out of memory");
  vexil::SetFillThreads(0);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fills.size()));
  state.counters["polygons"] = static_cast<double>(fills.size());
  state.counters["threads"] = threads;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--polygons") == 0 && i + 1 < argc) {
      path = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (path.empty() || !daubly_bench::ReadPolygons(path, fills)) {
    std::fprintf(stderr, "bench_fill_corpus: needs --polygons FILE written by bench_import_run\n");
    return 2;
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  for (int scale : {1, 2, 4}) {
    benchmark::RegisterBenchmark("FillCorpus/ours", BM_FillCorpus<vexil::PolygonFiller>)
        ->Arg(scale)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("FillCorpus/cairo",
                                 BM_FillCorpus<daubly_bench::CairoPolygonFiller>)
        ->Arg(scale)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    const auto cores = static_cast<int32_t>(
        std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    for (int32_t threads : {1, cores}) {
      benchmark::RegisterBenchmark(("FillCorpus/batched" + std::to_string(threads)).c_str(),
                                   BM_FillCorpusQueued)
          ->Args({scale, threads})
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      if (cores == 1) break;
    }
  }
  benchmark::RegisterBenchmark("FillCorpusTiny/ours", BM_FillCorpusTiny<vexil::PolygonFiller>)
      ->Arg(8)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("FillCorpusTiny/cairo",
                               BM_FillCorpusTiny<daubly_bench::CairoPolygonFiller>)
      ->Arg(8)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
