// Pins the engine's output to the bit: a fixed replay of brush changes,
// strokes, steps, dryings and flushes, hashed over every blob. The native
// and the 32-bit Windows builds must give the same hash; a change that
// alters it must say why.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "src/document/reader_steps_p.h"
#include "tests/brush/painter_fixture.h"
#include "tests/support/fnv1a64.h"

namespace {

using ReplayHashTest = PainterTest;

// Adds the live layer's state to `h`: every blob's vertices, alpha and life,
// the wetness map, the noise cursor and the stroke state.
void AddState(const Painter& painter, Fnv1a64& h) {
  const PaintLayer& layer = *painter.liveLayer;
  h.AddValue(static_cast<int32_t>(layer.blobs.size()));
  for (const PaintBlob& blob : layer.blobs) {
    for (const Vec4& v : blob.vertices) h.Add(&v, sizeof v);
    h.AddValue(blob.color.w);
    h.AddValue(blob.life);
  }
  for (int32_t y = 0; y < layer.Wetness().Height(); ++y)
    for (int32_t x = 0; x < layer.Wetness().Width(); ++x) {
      const int16_t cell = layer.Wetness().At(x, y);
      h.Add(&cell, sizeof cell);
    }
  h.AddValue(layer.noiseCursor);
  h.AddValue(layer.finishedCount);
  h.AddValue(painter.carriedDistance);
  h.AddValue(painter.lastPoint.x);
  h.AddValue(painter.lastPoint.y);
}

TEST_F(ReplayHashTest, ReplayHashesTheSameOnEveryBuild) {
  // The state is hashed before every flush, while the blobs are there, and
  // once more at the end.
  Fnv1a64 hash;
  auto checkpoint = [&] {
    EXPECT_GT(Live().blobs.size(), 0u);
    AddState(*painter, hash);
  };
  auto steps = [&](int n) {
    for (int i = 0; i < n; ++i) Live().Step({0.0f, 0.0f});
  };
  // The readers' own flush, not a copy of it.
  auto flush = [&] {
    checkpoint();
    FlushLiveLayer(*painter);
  };

  // A small brush, straight steps and a sharp turn that takes the curve.
  SetBrush(8.0f, 0.4f, 0.9f, 0.1f, 0.1f);
  painter->BeginStroke({100.0f, 100.0f});
  for (int i = 1; i <= 12; ++i) painter->AddPoint({100.0f + 3.0f * i, 100.0f + 0.5f * i * i});
  painter->AddPoint({160.0f, 40.0f});
  painter->AddPoint({130.0f, 20.0f});
  steps(3);
  checkpoint();

  // Satellites along a curved stroke, then dry and step.
  SetBrush(30.0f, 0.8f, 0.2f, 0.5f, 0.9f);
  painter->BeginStroke({300.0f, 300.0f});
  painter->AddPoint({340.0f, 320.0f});
  painter->AddPoint({380.0f, 300.0f});
  painter->AddPoint({420.0f, 360.0f});
  painter->AddPoint({425.0f, 362.0f});
  steps(5);
  Live().DryMap();
  Live().DryMap();
  steps(4);
  flush();

  // Tiny and large brushes; a colour change in mid-stroke.
  SetBrush(1.5f, 0.3f, 0.0f, 0.0f, 0.0f);
  painter->BeginStroke({600.0f, 900.0f});
  painter->AddPoint({610.0f, 905.0f});
  painter->AddPoint({640.0f, 880.0f});
  painter->brushColor = {1.0f, 1.0f, 0.0f};
  painter->AddPoint({645.0f, 860.0f});
  SetBrush(120.0f, 0.6f, 0.3f, 0.3f, 0.3f);
  painter->BeginStroke({500.0f, 700.0f});
  painter->AddPoint({560.0f, 760.0f});
  painter->AddPoint({700.0f, 1000.0f});
  painter->AddPoint({760.0f, 1020.0f});  // dabs near the far corner
  steps(12);
  flush();

  // A stroke that leaves the canvas and comes back, with drift-free steps
  // long enough to finish every blob.
  SetBrush(12.0f, 1.0f, 0.5f, 0.25f, 0.125f);
  painter->BeginStroke({20.0f, 500.0f});
  painter->AddPoint({-40.0f, 520.0f});
  painter->AddPoint({-80.0f, 600.0f});
  painter->AddPoint({30.0f, 640.0f});
  steps(40);
  EXPECT_EQ(Live().WetBlobCount(), 0);
  const std::size_t beforeFlush = Live().blobs.size();
  flush();
  EXPECT_LT(Live().blobs.size(), beforeFlush);

  AddState(*painter, hash);
  EXPECT_EQ(hash.Value(), 0xf4ad73bc504aad2cull) << std::hex << hash.Value();
}

}  // namespace
