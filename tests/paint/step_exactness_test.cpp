// The step computes four vertices at a time and may share the blobs of a
// step among threads; neither may change a bit. The reference here is the
// step written one vertex at a time, as the formulas read.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "platform/quor/quor_testing.h"
#include "src/paint/distance_limit.h"
#include "src/paint/paint_layer.h"
#include "src/paint/step_workers.h"
#include "tests/paint/quor_fixture.h"

namespace {

using StepExactness = QuorTest;

const Vec4 kColor{0.2f, 0.4f, 0.6f, 0.9f};

float Sample(const PaintLayer& layer, const Vec4& p) {
  const float x = p.x * layer.mapScale;
  const float y = p.y * layer.mapScale;
  if (!(x > -1.0f && x < static_cast<float>(layer.Wetness().Width()))) return 0.0f;
  if (!(y > -1.0f && y < static_cast<float>(layer.Wetness().Height()))) return 0.0f;
  return static_cast<float>(layer.Wetness().At(static_cast<int32_t>(x), static_cast<int32_t>(y)));
}

// One blob's step, vertex by vertex; cursor is the layer's noise cursor.
void ReferenceStep(const PaintLayer& layer, PaintBlob& blob, int32_t& cursor, Point2 drift) {
  const int32_t n = blob.vertexCount;
  std::vector<Vec4> d(n), u(n);
  std::vector<float> s(n);
  Vec4* v = blob.vertices.data();
  const std::vector<Vec4> from(v, v + n);
  for (int32_t j = 0; j < n; ++j) {
    float f = Sample(layer, from[j]) / static_cast<float>(layer.wetDivisor);
    f = f * 0.6000000238418579f;
    const Vec4& res = layer.resistanceNoise[cursor];
    const Vec4& jit = layer.jitterNoise[cursor];
    cursor = (cursor + 1) % kNoiseRows;
    float mx = blob.flow.x * 0.666700005531311f;
    float px = blob.pushVectors.data()[j].x * 0.33329999446868896f;
    px = px / res.x;
    mx = (mx + px) * f + jit.x;
    float my = blob.flow.y * 0.666700005531311f;
    float py = blob.pushVectors.data()[j].y * 0.33329999446868896f;
    py = py / res.y;
    my = (my + py) * f + jit.y;
    const Vec4 m{mx, my, 0.0f, 0.0f};
    d[j] = Sample(layer, from[j] + m) > 0.0f ? m : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    if (blob.radius > 5.0f) d[j] = d[j] + Vec4{drift.x, drift.y, 0.0f, 0.0f};
  }
  const float limit = 2.0f * blob.radius;
  for (int32_t i = 0; i < n; ++i) {
    const Vec4 prev = i == 0 ? from[n - 1] : v[i - 1];
    const Vec4 next = i < n - 1 ? from[i + 1] : (n > 1 ? v[0] : from[0]);
    const Vec4 c = from[i] + d[i];
    v[i] = Length(c - prev) <= limit && Length(c - next) <= limit ? c : from[i];
  }
  float perimeter = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    s[i] = Length(v[(i + 1) % n] - v[i]);
    perimeter += s[i];
    u[i] = v[i];
  }
  const float spacing = perimeter / static_cast<float>(n);
  if (spacing > 0.0f && std::isfinite(spacing)) {
    float acc = 0.0f;
    int32_t k = 0;
    for (int32_t o = 1; o < n; ++o) {
      while (acc < spacing) acc += s[k++ % n];
      acc = acc - spacing;
      float t = acc / s[(k - 1) % n];
      t = 1.0f - t;
      v[o] = u[(k - 1) % n] * (1.0f - t) + u[k % n] * t;
    }
  }
  float ratio = blob.initialSpread / Spread(blob);
  if (!(ratio < 1.0f)) ratio = 1.0f;
  if (ratio < 0.0f) ratio = 0.0f;
  blob.color.w = blob.initialAlpha * ratio;
  blob.life -= 1;
}

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

::testing::AssertionResult SameBlobs(const PaintLayer& a, const PaintLayer& b) {
  if (a.blobs.size() != b.blobs.size()) return ::testing::AssertionFailure() << "blob counts";
  if (a.noiseCursor != b.noiseCursor) return ::testing::AssertionFailure() << "noise cursors";
  for (std::size_t i = 0; i < a.blobs.size(); ++i) {
    const PaintBlob& x = a.blobs[i];
    const PaintBlob& y = b.blobs[i];
    if (x.life != y.life || !SameBits(x.color.w, y.color.w))
      return ::testing::AssertionFailure() << "blob " << i << " life or opacity";
    for (int32_t j = 0; j < x.vertexCount; ++j) {
      const Vec4& p = x.vertices[j];
      const Vec4& q = y.vertices[j];
      if (!SameBits(p.x, q.x) || !SameBits(p.y, q.y) || !SameBits(p.z, q.z) || !SameBits(p.w, q.w))
        return ::testing::AssertionFailure() << "blob " << i << " (" << x.vertexCount
                                             << " vertices) vertex " << j;
    }
  }
  return ::testing::AssertionSuccess();
}

// Blobs of every vertex count from 3 to 13 and a few large ones, some on
// wet canvas, some across its edge, at the map's border and off it, with
// and without a flow, wide and narrow (drift).
void Deposit(PaintLayer& layer) {
  layer.WetDisc({120.0f, 120.0f}, 150.0f);
  layer.WetSegment({20.0f, 230.0f}, 30.0f);
  int k = 0;
  for (int32_t count = 3; count <= 13; ++count) {
    for (const Point2 p : {Point2{120.0f, 120.0f}, Point2{50.0f, 180.0f}, Point2{0.0f, 5.0f},
                           Point2{239.0f, 239.0f}, Point2{30.0f, 225.0f}}) {
      const float radius = 2.0f + static_cast<float>(k % 9) * 1.5f;
      const Point2 flow{k % 3 == 0 ? 0.0f : 3.0f, k % 2 == 0 ? 0.0f : -2.0f};
      layer.DepositDab(p, flow, radius, count, 4 + k % 7, kColor);
      ++k;
    }
  }
  for (int32_t count : {64, 257, 1000})
    layer.DepositDab({100.0f, 110.0f}, {1.0f, 1.0f}, 20.0f, count, 9, kColor);
}

// The blobs of a layer against values kept apart (copies of their own).
::testing::AssertionResult SameBlobs(const std::vector<PaintBlob>& want, const PaintLayer& layer) {
  if (want.size() != layer.blobs.size()) return ::testing::AssertionFailure() << "blob counts";
  for (std::size_t i = 0; i < want.size(); ++i) {
    const PaintBlob& x = want[i];
    const PaintBlob& y = layer.blobs[i];
    if (x.life != y.life || !SameBits(x.color.w, y.color.w))
      return ::testing::AssertionFailure() << "blob " << i << " life or opacity";
    for (int32_t j = 0; j < x.vertexCount; ++j)
      if (!SameBits(x.vertices[j].x, y.vertices[j].x) || !SameBits(x.vertices[j].y, y.vertices[j].y))
        return ::testing::AssertionFailure() << "blob " << i << " vertex " << j;
  }
  return ::testing::AssertionSuccess();
}

// What PruneFinished does to the layer's blobs, on the kept values.
void Prune(std::vector<PaintBlob>& blobs, int32_t maxCount) {
  std::size_t first = 0;
  while (first < blobs.size() && blobs[first].life > 0) ++first;
  std::size_t end = first;
  while (end < blobs.size() && blobs[end].life <= 0 && end - first < std::size_t(maxCount)) ++end;
  blobs.erase(blobs.begin() + static_cast<std::ptrdiff_t>(first),
              blobs.begin() + static_cast<std::ptrdiff_t>(end));
}

// Also across pruning and snapshots: the step finds the wet blobs of the
// list as it is now, and writes none that a snapshot holds.
TEST_F(StepExactness, EveryBlobStepsAsTheOneVertexFormulas) {
  PaintLayer layer(240, 240);
  Deposit(layer);
  std::vector<PaintBlob> expected(layer.blobs.begin(), layer.blobs.end());
  int32_t cursor = layer.noiseCursor;
  int32_t steps = 0;
  std::unique_ptr<PaintLayer> snapshot;
  std::vector<PaintBlob> atSnapshot;
  for (const Point2 drift : {Point2{0.0f, 0.0f}, Point2{0.5f, -0.25f}}) {
    for (int i = 0; i < 6; ++i, ++steps) {
      if (steps % 4 == 1) {
        snapshot = std::make_unique<PaintLayer>(layer);
        atSnapshot = expected;
      }
      layer.Step(drift);
      for (PaintBlob& blob : expected)
        if (blob.life > 0) ReferenceStep(layer, blob, cursor, drift);
      ASSERT_EQ(layer.noiseCursor, cursor);
      if (snapshot) {
        ASSERT_TRUE(SameBlobs(atSnapshot, *snapshot)) << "step " << steps;
      }
      if (steps % 2 == 1) {
        layer.PruneFinished(3);
        Prune(expected, 3);
      }
      ASSERT_EQ(layer.blobs.size(), expected.size()) << "step " << steps;
      for (std::size_t b = 0; b < expected.size(); ++b) {
        const PaintBlob& want = expected[b];
        const PaintBlob& got = layer.blobs[b];
        ASSERT_EQ(got.life, want.life) << "step " << steps << " blob " << b;
        ASSERT_TRUE(SameBits(got.color.w, want.color.w)) << "step " << steps << " blob " << b;
        for (int32_t j = 0; j < want.vertexCount; ++j) {
          ASSERT_TRUE(SameBits(got.vertices[j].x, want.vertices[j].x) &&
                      SameBits(got.vertices[j].y, want.vertices[j].y) &&
                      SameBits(got.vertices[j].z, want.vertices[j].z) &&
                      SameBits(got.vertices[j].w, want.vertices[j].w))
              << "step " << steps << " blob " << b << " (" << want.vertexCount
              << " vertices) vertex " << j;
        }
      }
    }
  }
}

::testing::AssertionResult SameCells(const PaintLayer& a, const PaintLayer& b) {
  const WetMap& x = a.Wetness();
  const WetMap& y = b.Wetness();
  for (int32_t row = 0; row < x.Height(); ++row)
    for (int32_t column = 0; column < x.Width(); ++column)
      if (x.At(column, row) != y.At(column, row))
        return ::testing::AssertionFailure() << "wet map cell " << column << ", " << row;
  return ::testing::AssertionSuccess();
}

// A stroke's wetting between two steps: a disc and a curve of widening
// segments across several tiles, some of them shared with the snapshot.
void WetStroke(PaintLayer& layer, int i) {
  const float x = 10.0f + 20.0f * static_cast<float>(i % 4);
  layer.WetDisc({x, 200.0f}, 40.0f);
  for (int k = 1; k <= 12; ++k) {
    const float t = static_cast<float>(k);
    layer.WetSegment({x + 15.0f * t, 200.0f - 15.0f * t + (k % 3) * 4.0f}, 20.0f + 4.0f * t);
  }
}

// The step compares sums of squares with the squared limit in place of
// roots with the limit: the two must agree for every sum, whatever the
// limit, at the border above all.
TEST(SquaredLimit, AgreesWithTheRootTestAroundEveryBorder) {
  const float inf = std::numeric_limits<float>::infinity();
  const float limits[] = {0.0f, -0.0f, 1e-40f, 1e-20f, 0.5f, 1.0f, 2.5f, 7.3f, 15.0f, 37.77f,
                          1e19f, 1.8446743e19f, 3e38f, inf, -1.0f, std::nanf("")};
  const auto step = [](float f, int k) {
    return std::bit_cast<float>(static_cast<uint32_t>(static_cast<int64_t>(std::bit_cast<uint32_t>(f)) + k));
  };
  for (const float limit : limits) {
    SCOPED_TRACE(limit);
    const float squared = SquaredLimit(limit);
    std::vector<float> sums = {0.0f, inf, std::nanf(""), std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::denorm_min()};
    const float near = std::isfinite(limit) && limit > 0.0f ? limit * limit : 1.0f;
    for (const float centre : {near, squared})
      if (std::isfinite(centre) && centre > 0.0f)
        for (int k = -6; k <= 6; ++k) sums.push_back(step(centre, k));
    for (const float sum : sums) {
      if (!(sum >= 0.0f) && !std::isnan(sum)) continue;
      EXPECT_EQ(sum <= squared, std::sqrt(sum) <= limit) << "sum " << sum;
    }
  }
}

// The step and the wetting before it on any number of threads.
TEST_F(StepExactness, EveryThreadCountStepsTheSame) {
  PaintLayer one(240, 240);
  // Enough blobs that a step is shared among the threads.
  for (int repeat = 0; repeat < 8; ++repeat) Deposit(one);
  std::vector<std::unique_ptr<StepWorkers>> workers;
  std::vector<std::unique_ptr<PaintLayer>> layers;
  for (int32_t threads : {1, 2, 3, 7}) {
    workers.push_back(std::make_unique<StepWorkers>(threads));
    layers.push_back(std::make_unique<PaintLayer>(one));
    layers.back()->stepWorkers = workers.back().get();
  }
  // A snapshot holding the blobs and map tiles too: the step and the
  // wetting write private copies. Each layer's snapshot is renewed now and
  // then, as the binary reader does at a stroke start, and some of the
  // finished blobs are pruned.
  const PaintLayer snapshot(one);
  std::vector<std::unique_ptr<PaintLayer>> snapshots(layers.size());
  std::vector<PaintBlob> atSnapshot;
  for (int i = 0; i < 10; ++i) {
    if (i % 4 == 1) {
      for (std::size_t l = 0; l < layers.size(); ++l)
        snapshots[l] = std::make_unique<PaintLayer>(*layers[l]);
      atSnapshot = std::vector<PaintBlob>(one.blobs.begin(), one.blobs.end());
    }
    if (i % 3 != 2) WetStroke(one, i);
    one.Step({0.25f, 0.0f});
    if (i % 2 == 1) one.PruneFinished(40);
    for (std::size_t l = 0; l < layers.size(); ++l) {
      PaintLayer* layer = layers[l].get();
      if (i % 3 != 2) WetStroke(*layer, i);
      // The step calls the library not once, on any thread: blobs the
      // snapshot shares move their paint references without a call.
      QuorTestingCounters before{};
      QuorTestingGetCounters(&before);
      layer->Step({0.25f, 0.0f});
      QuorTestingCounters after{};
      QuorTestingGetCounters(&after);
      EXPECT_EQ(after.containerAddRefs, before.containerAddRefs) << "step " << i;
      EXPECT_EQ(after.containerReleases, before.containerReleases) << "step " << i;
      if (i % 2 == 1) layer->PruneFinished(40);
      if (snapshots[l]) {
        ASSERT_TRUE(SameBlobs(atSnapshot, *snapshots[l])) << "step " << i;
      }
      ASSERT_TRUE(SameBlobs(one, *layer)) << "step " << i;
      ASSERT_TRUE(SameCells(one, *layer)) << "step " << i;
      EXPECT_EQ(layer->finishedCount, one.finishedCount);
      EXPECT_EQ(layer->WetBlobCount(), one.WetBlobCount());
    }
  }
}

}  // namespace
