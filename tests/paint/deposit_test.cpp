#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/paint/paint_layer.h"
#include "tests/paint/quor_fixture.h"

namespace {

using DepositTest = QuorTest;

const Vec4 kColor{0.25f, 0.5f, 0.75f, 0.6f};

TEST_F(DepositTest, RefusesBrushPointsOffTheCanvasAndAcceptsTheFarEdges) {
  PaintLayer layer(768, 1024);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (Point2 off : {Point2{-0.001f, 10.0f}, Point2{10.0f, -0.001f}, Point2{768.01f, 10.0f},
                     Point2{10.0f, 1024.01f}, Point2{nan, 10.0f}, Point2{10.0f, nan}}) {
    layer.DepositDab(off, {0.0f, 0.0f}, 2.0f, 5, 5, kColor);
    EXPECT_TRUE(layer.blobs.empty()) << off.x << ", " << off.y;
    EXPECT_EQ(layer.noiseCursor, 0);
  }
  layer.DepositDab({768.0f, 1024.0f}, {0.0f, 0.0f}, 2.0f, 5, 5, kColor);
  EXPECT_EQ(layer.blobs.size(), 1u);
  EXPECT_EQ(layer.noiseCursor, 6);
  // Outlines that are no polygon, unbounded ones and lifeless blobs are not made.
  layer.DepositDab({10.0f, 10.0f}, {0.0f, 0.0f}, 2.0f, 2, 5, kColor);
  layer.DepositDab({10.0f, 10.0f}, {0.0f, 0.0f}, 2.0f, kMaxVertexCount + 1, 5, kColor);
  layer.DepositDab({10.0f, 10.0f}, {0.0f, 0.0f}, 2.0f, 5, 0, kColor);
  EXPECT_EQ(layer.blobs.size(), 1u);
  EXPECT_EQ(layer.noiseCursor, 6);
}

TEST_F(DepositTest, BuildsTheOutlineFromTheNoiseRowsInTurn) {
  PaintLayer layer(768, 1024);
  layer.noiseCursor = 40;
  const Point2 position{300.0f, 200.0f};
  const Point2 offset{3.0f, -2.0f};
  const float radius = 7.5f;
  layer.DepositDab(position, offset, radius, 25, 18, kColor);
  ASSERT_EQ(layer.blobs.size(), 1u);
  const PaintBlob& blob = layer.blobs[0];

  EXPECT_EQ(blob.vertexCount, 25);
  EXPECT_EQ(blob.life, 18);
  EXPECT_EQ(blob.radius, radius);
  EXPECT_EQ(blob.center.x, 300.0f);
  EXPECT_EQ(blob.center.y, 200.0f);
  EXPECT_EQ(blob.flow.x, 3.0f * layer.shapeNoiseX[40]);
  EXPECT_EQ(blob.flow.y, -2.0f * layer.shapeNoiseY[40]);
  // Vertex 0 reads the row after the flow's; sin 0 = 0.
  EXPECT_EQ(blob.vertices[0].x, radius * layer.shapeNoiseX[41] + position.x + offset.x);
  EXPECT_EQ(blob.vertices[0].y, position.y + offset.y);
  EXPECT_EQ(blob.vertices[0].z, 0.0f);
  EXPECT_EQ(blob.vertices[0].w, 1.0f);
  // θ = (2π × i) / n in float; vertex 6 of 25 reads row 47.
  const float theta = 2.0f * 3.1415927410125732f * 6.0f / 25.0f;
  const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
  const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
  EXPECT_EQ(blob.vertices[6].y, radius * s * layer.shapeNoiseY[47] + position.y + offset.y);
  EXPECT_EQ(blob.pushVectors[6].x, c * (1.33f * radius));
  EXPECT_EQ(blob.pushVectors[6].w, 0.0f);

  EXPECT_EQ(blob.initialAlpha, 0.6f);
  EXPECT_EQ(blob.color.w, 0.6f);
  EXPECT_EQ(blob.initialSpread, Spread(blob));
  EXPECT_GT(blob.initialSpread, 25.0f * 3.0f);  // includes the offset
  EXPECT_TRUE(blob.paint);
  EXPECT_EQ(layer.noiseCursor, 40 + 26);
  EXPECT_TRUE(layer.HasWetBlobs());

  // The same arguments again read later rows: another outline.
  const float firstX = blob.vertices[0].x;
  layer.DepositDab(position, offset, radius, 25, 18, kColor);
  EXPECT_NE(layer.blobs[1].vertices[0].x, firstX);
}

TEST_F(DepositTest, CursorWrapsAfterRow1023) {
  PaintLayer layer(768, 1024);
  layer.noiseCursor = 1000;
  layer.DepositDab({10.0f, 10.0f}, {0.0f, 0.0f}, 3.0f, 25, 5, kColor);
  EXPECT_EQ(layer.noiseCursor, 2);
  const PaintBlob& blob = layer.blobs[0];
  EXPECT_EQ(blob.flow.x, 0.0f);
  EXPECT_EQ(blob.flow.y, 0.0f);
  // The flow reads row 1000, vertex 22 row 1023, vertex 23 row 0, vertex 24 row 1.
  EXPECT_EQ(blob.vertices[24].x,
            static_cast<float>(3.0f * static_cast<float>(std::cos(static_cast<double>(
                                          2.0f * 3.1415927410125732f * 24.0f / 25.0f))) *
                               layer.shapeNoiseX[1]) +
                10.0f + 0.0f);
}

}  // namespace
