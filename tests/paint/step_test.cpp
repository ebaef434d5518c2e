#include <gtest/gtest.h>

#include <cmath>

#include "src/paint/paint_layer.h"
#include "tests/paint/quor_fixture.h"

namespace {

using StepTest = QuorTest;

const Vec4 kColor{0.2f, 0.4f, 0.6f, 0.9f};

Point2 Centroid(const PaintBlob& blob) {
  double x = 0.0, y = 0.0;
  for (const Vec4& v : blob.vertices) {
    x += v.x;
    y += v.y;
  }
  return Point2{static_cast<float>(x / blob.vertexCount), static_cast<float>(y / blob.vertexCount)};
}

bool AllFinite(const PaintBlob& blob) {
  for (const Vec4& v : blob.vertices)
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.w)) return false;
  return std::isfinite(blob.color.w);
}

TEST_F(StepTest, DryCanvasOnlyReSpacesAndEveryWetBlobReadsOneRowPerVertex) {
  PaintLayer layer(200, 200);
  layer.DepositDab({100.0f, 100.0f}, {0.0f, 0.0f}, 7.5f, 25, 3, kColor);
  layer.DepositDab({50.0f, 50.0f}, {0.0f, 0.0f}, 2.0f, 8, 1, kColor);
  const int32_t cursor = layer.noiseCursor;
  const PaintBlob before = layer.blobs[0];
  layer.Step({0.0f, 0.0f});
  EXPECT_EQ(layer.noiseCursor, (cursor + 25 + 8) % 1024);

  const PaintBlob& after = layer.blobs[0];
  // Vertex 0 never moves on dry canvas; the others slide along the outline.
  EXPECT_EQ(after.vertices[0].x, before.vertices[0].x);
  EXPECT_EQ(after.vertices[0].y, before.vertices[0].y);
  EXPECT_NEAR(Centroid(after).x, 100.0f, 1.0f);
  EXPECT_NEAR(Centroid(after).y, 100.0f, 1.0f);
  EXPECT_LE(after.color.w, after.initialAlpha);
  EXPECT_NEAR(after.color.w, after.initialAlpha, 0.05f);
  EXPECT_EQ(after.life, 2);
  EXPECT_EQ(layer.blobs[1].life, 0);
  EXPECT_EQ(layer.finishedCount, 1);
  EXPECT_EQ(layer.WetBlobCount(), 1);

  // The finished blob no longer reads noise nor changes.
  const PaintBlob finished = layer.blobs[1];
  layer.Step({0.0f, 0.0f});
  EXPECT_EQ(layer.noiseCursor, (cursor + 25 + 8 + 25) % 1024);
  EXPECT_EQ(layer.blobs[1].vertices[3].x, finished.vertices[3].x);
  EXPECT_EQ(layer.blobs[1].color.w, finished.color.w);
  layer.Step({0.0f, 0.0f});
  EXPECT_EQ(layer.finishedCount, 2);
  EXPECT_FALSE(layer.HasWetBlobs());

  // Without a wet blob a step does nothing at all.
  const int32_t still = layer.noiseCursor;
  for (int i = 0; i < 1000; ++i) layer.Step({0.0f, 0.0f});
  EXPECT_EQ(layer.noiseCursor, still);
  EXPECT_EQ(layer.finishedCount, 2);
}

TEST_F(StepTest, WetCanvasSpreadsTheBlobAndFadesIt) {
  PaintLayer layer(200, 200);
  layer.WetDisc({100.0f, 100.0f}, 120.0f);
  layer.DepositDab({100.0f, 100.0f}, {0.0f, 0.0f}, 7.5f, 25, 30, kColor);
  // A satellite with a flow travels away from the brush point.
  layer.DepositDab({100.0f, 100.0f}, {0.0f, 7.5f}, 7.5f, 25, 30, kColor);
  const float spreadBefore = Spread(layer.blobs[0]);
  for (int i = 0; i < 10; ++i) layer.Step({0.0f, 0.0f});
  const PaintBlob& main = layer.blobs[0];
  EXPECT_GT(Spread(main), spreadBefore);
  EXPECT_LT(main.color.w, main.initialAlpha);
  EXPECT_GT(main.color.w, 0.0f);
  EXPECT_GT(Centroid(layer.blobs[1]).y, 107.5f + 1.0f);
  // Every edge stays within twice the radius.
  for (const PaintBlob& blob : layer.blobs) {
    for (int32_t i = 0; i < blob.vertexCount; ++i) {
      const Vec4 edge = blob.vertices[(i + 1) % blob.vertexCount] - blob.vertices[i];
      EXPECT_LE(Length(edge), 2.0f * blob.radius * 1.01f);
    }
  }
}

TEST_F(StepTest, DriftMovesOnlyBlobsWiderThanFive) {
  PaintLayer layer(200, 200);
  layer.DepositDab({60.0f, 60.0f}, {0.0f, 0.0f}, 6.0f, 25, 5, kColor);
  layer.DepositDab({140.0f, 140.0f}, {0.0f, 0.0f}, 5.0f, 25, 5, kColor);
  const Point2 wide = Centroid(layer.blobs[0]);
  const Point2 five = Centroid(layer.blobs[1]);
  layer.Step({3.0f, 4.0f});
  EXPECT_NEAR(Centroid(layer.blobs[0]).x, wide.x + 3.0f, 0.5f);
  EXPECT_NEAR(Centroid(layer.blobs[0]).y, wide.y + 4.0f, 0.5f);
  EXPECT_NEAR(Centroid(layer.blobs[1]).x, five.x, 0.5f);
  EXPECT_NEAR(Centroid(layer.blobs[1]).y, five.y, 0.5f);
}

// A dab of radius 0 has all its vertices on one point: perimeter 0, spread
// 0. The step leaves it in place at full opacity instead of dividing by zero.
TEST_F(StepTest, OutlineWithoutPerimeterStaysPutAndOpaque) {
  PaintLayer layer(200, 200);
  layer.WetDisc({100.0f, 100.0f}, 40.0f);
  layer.DepositDab({100.0f, 100.0f}, {0.0f, 0.0f}, 0.0f, 12, 4, kColor);
  // A tiny dab far from the origin rounds to one point as well.
  layer.DepositDab({150.0f, 150.0f}, {0.0f, 0.0f}, 1e-6f, 12, 4, kColor);
  for (int i = 0; i < 4; ++i) layer.Step({0.0f, 0.0f});
  for (const PaintBlob& blob : layer.blobs) {
    EXPECT_TRUE(AllFinite(blob));
    EXPECT_EQ(blob.color.w, blob.initialAlpha);
    EXPECT_EQ(blob.life, 0);
  }
  EXPECT_EQ(layer.finishedCount, 2);
}

// Vertices far off the map, or at NaN, read no cell and never convert an
// out-of-range value to an integer (UBSan watches this test).
TEST_F(StepTest, VerticesOffTheMapReadNothing) {
  PaintLayer layer(200, 200);
  layer.WetDisc({0.0f, 0.0f}, 40.0f);
  layer.DepositDab({0.0f, 0.0f}, {0.0f, 0.0f}, 3e9f, 25, 3, kColor);
  layer.DepositDab({200.0f, 0.0f}, {-1e30f, 0.0f}, 1e30f, 25, 3, kColor);
  for (int i = 0; i < 3; ++i) layer.Step({0.0f, 0.0f});
  EXPECT_EQ(layer.finishedCount, 2);
}

}  // namespace
