/*
 * Checks what a single dab adds to the live layer by calling PlaceDab directly, so no walk or
 * spacing plays a part. Each test sets the brush through the fixture, places a dab and reads back
 * the blobs that were appended. Values are compared exactly, so a change in rounding fails too.
 */
#include <gtest/gtest.h>

#include "tests/brush/painter_fixture.h"

namespace {

using DabPlacementTest = PainterTest;

TEST_F(DabPlacementTest, DiameterSetsSizeVerticesLifeDepositsAndOpacity) {
  struct Row {
    float d, h;
    int32_t vertexCount, life;
    std::size_t deposits;
    float opacity;
  };
  const float raised = 0.984375f;  // 1 − (1 − 0.5)⁶
  // Life matches 0.6 of the diameter, cut to a whole number and held within 5 to 30: 19.9 gives
  // 11.94, so 11. The rows for 10 and 10.5 straddle the switch from one deposit with raised
  // opacity to seven at the set opacity.
  const Row rows[] = {
      {1.0f, 0.25f, 5, 5, 1, raised},     {4.0f, 1.0f, 5, 5, 1, raised},
      {5.0f, 1.25f, 6, 5, 1, raised},     {7.5f, 1.875f, 8, 5, 1, raised},
      {10.0f, 2.5f, 12, 6, 1, raised},    {10.5f, 2.625f, 12, 6, 7, 0.5f},
      {15.0f, 3.75f, 12, 9, 7, 0.5f},     {19.9f, 4.975f, 12, 11, 7, 0.5f},
      {20.0f, 5.0f, 25, 12, 7, 0.5f},     {30.0f, 7.5f, 25, 18, 7, 0.5f},
      {49.0f, 12.25f, 25, 29, 7, 0.5f},   {50.0f, 12.5f, 25, 30, 7, 0.5f},
      {100.0f, 25.0f, 25, 30, 7, 0.5f},   {100.5f, 25.125f, 37, 30, 7, 0.5f},
      {120.0f, 30.0f, 45, 30, 7, 0.5f},   {200.0f, 50.0f, 75, 30, 7, 0.5f},
  };
  for (const Row& row : rows) {
    SetBrush(row.d, 0.5f);
    // The painter is kept across rows and its blobs pile up, so only those from this index on
    // belong to the current row.
    const std::size_t before = Live().blobs.size();
    painter->PlaceDab({300.0f, 400.0f});
    ASSERT_EQ(Live().blobs.size() - before, row.deposits) << "d " << row.d;
    for (std::size_t i = before; i < Live().blobs.size(); ++i) {
      const PaintBlob& blob = Live().blobs[i];
      EXPECT_EQ(blob.radius, row.h) << "d " << row.d;
      EXPECT_EQ(blob.vertexCount, row.vertexCount) << "d " << row.d;
      EXPECT_EQ(blob.life, row.life) << "d " << row.d;
      EXPECT_EQ(blob.color.w, row.opacity) << "d " << row.d;
      EXPECT_EQ(blob.center.x, 300.0f);
      EXPECT_EQ(blob.center.y, 400.0f);
    }
  }
}

// Both ends are fixed points of 1 − (1 − o)⁶, so raising must not move them.
TEST_F(DabPlacementTest, SmallBrushOpacityZeroAndOneStayPut) {
  for (float o : {0.0f, 1.0f}) {
    SetBrush(6.0f, o);
    painter->PlaceDab({50.0f, 50.0f});
    EXPECT_EQ(Live().blobs.back().color.w, o);
  }
}

// Six satellites in the written order, then the central dab; all share the
// brush point, so a point near the edge still gets every satellite.
TEST_F(DabPlacementTest, SatellitesComeFirstInOrderThenTheCentre) {
  SetBrush(40.0f, 0.7f, 0.1f, 0.2f, 0.3f);
  painter->PlaceDab({1.0f, 500.0f});
  ASSERT_EQ(Live().blobs.size(), 7u);
  const float h = 10.0f;
  const float across = 0.8999999761581421f * h;
  const Point2 offsets[7] = {{0.0f, h},       {0.0f, -h},      {across, 0.5f * h},
                             {across, -0.5f * h}, {-across, 0.5f * h}, {-across, -0.5f * h},
                             {0.0f, 0.0f}};
  int32_t row = 0;
  for (std::size_t i = 0; i < 7; ++i) {
    const PaintBlob& blob = Live().blobs[i];
    EXPECT_EQ(blob.flow.x, offsets[i].x * Live().shapeNoiseX[row]) << i;
    EXPECT_EQ(blob.flow.y, offsets[i].y * Live().shapeNoiseY[row]) << i;
    EXPECT_EQ(blob.vertices[0].y, 500.0f + offsets[i].y) << i;
    EXPECT_EQ(blob.color.x, 0.1f);
    EXPECT_EQ(blob.color.w, 0.7f);
    // A blob takes vertexCount + 1 noise entries: 25 vertices at diameter 40 make 26, so blobs
    // start at 0, 26, 52 and so on, and the cursor ends at 182.
    row += blob.vertexCount + 1;
  }
  EXPECT_EQ(Live().noiseCursor, row % 1024);
}

}  // namespace
