/*
 * Drives a painter through strokes and checks where the dabs land and what state is left for the
 * next step. BeginStroke dabs the start point, and AddPoint then goes straight or along a curve,
 * depending on whether the step reaches four spacings. Distance left since the last dab is carried
 * into the next walk, so expected positions depend on the order of calls. The strokes use diameter
 * 8, which gives a spacing of 2.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/brush/painter_fixture.h"

namespace {

using StrokePathTest = PainterTest;

// Brush points of the dabs placed so far (one blob per dab below diameter 10).
std::vector<Point2> Dabs(const PaintLayer& layer) {
  std::vector<Point2> points;
  for (const PaintBlob& blob : layer.blobs) points.push_back({blob.center.x, blob.center.y});
  return points;
}

void ExpectDabs(const PaintLayer& layer, std::vector<Point2> expected) {
  const std::vector<Point2> dabs = Dabs(layer);
  // A size mismatch returns from this helper alone, before the loop can index past the shorter
  // list; the calling test carries on.
  ASSERT_EQ(dabs.size(), expected.size());
  for (std::size_t i = 0; i < dabs.size(); ++i) {
    EXPECT_EQ(dabs[i].x, expected[i].x) << "dab " << i;
    EXPECT_EQ(dabs[i].y, expected[i].y) << "dab " << i;
  }
}

TEST_F(StrokePathTest, ConstructionBuildsTwoLayersOfTheCanvas) {
  EXPECT_EQ(painter->canvasHeight, 1024.0f);
  EXPECT_EQ(painter->canvasWidth, 768.0f);
  EXPECT_EQ(painter->spacingPercent, 25.0f);
  EXPECT_EQ(painter->baseLife, 30);
  EXPECT_EQ(painter->carriedDistance, 0.0f);
  EXPECT_EQ(Live().width, 768);
  EXPECT_EQ(Live().height, 1024);
  EXPECT_EQ(painter->snapshotLayer->width, 768);
  EXPECT_NE(painter->snapshotLayer.get(), painter->liveLayer.get());
  // Compares addresses: the painter must hold the caller's own port, not a copy.
  EXPECT_EQ(&painter->outputPort, &canvas.Port());
}

TEST_F(StrokePathTest, DiameterEightStrokeKeepsTheSpacingAcrossWalks) {
  SetBrush(8.0f);
  painter->BeginStroke({10.0f, 10.0f});
  ExpectDabs(Live(), {{10.0f, 10.0f}});
  painter->AddPoint({15.0f, 10.0f});
  ExpectDabs(Live(), {{10.0f, 10.0f}, {12.0f, 10.0f}, {14.0f, 10.0f}});
  EXPECT_EQ(painter->carriedDistance, 1.0f);
  // The carried 1 plus a length of 3 makes 4, so two dabs are due: at t = (2 − 1) / 3, which is y
  // 11, and at t = (4 − 1) / 3 = 1, the end point.
  painter->AddPoint({15.0f, 13.0f});
  // t = 1/3 and u = 2/3 rounded separately: x lands one ulp short of 15.
  ExpectDabs(Live(), {{10.0f, 10.0f},
                      {12.0f, 10.0f},
                      {14.0f, 10.0f},
                      {static_cast<float>(14.999999046325684), 11.0f},
                      {15.0f, 13.0f}});
  EXPECT_EQ(painter->carriedDistance, 0.0f);
  EXPECT_EQ(painter->lastPoint.x, 15.0f);
  EXPECT_EQ(painter->lastPoint.y, 13.0f);
  // The walk wetted the map up to where it ended.
  EXPECT_EQ(Live().lastWetPoint.x, 15.0f);
  EXPECT_EQ(Live().lastWetPoint.y, 13.0f);
  EXPECT_EQ(Live().Wetness().At(12, 10), 255);
  EXPECT_EQ(Live().Wetness().At(15, 12), 255);
  EXPECT_EQ(Live().Wetness().At(20, 10), 0);
}

TEST_F(StrokePathTest, ExactlyFourSpacingsTakesTheCurve) {
  SetBrush(8.0f);
  painter->BeginStroke({10.0f, 10.0f});
  painter->AddPoint({17.99f, 10.0f});  // straight, to the point
  EXPECT_EQ(painter->lastPoint.x, 17.99f);

  // Blobs of the first stroke stay in the layer, so this count lets the loop below look at the
  // second stroke alone.
  const std::size_t straightDabs = Live().blobs.size();
  painter->BeginStroke({10.0f, 10.0f});
  painter->AddPoint({18.0f, 10.0f});
  // The first curve of a stroke is a small loop at the start point: it ends
  // near history[1], the start, and never reaches past 2/27 of the step on
  // the side away from the new point.
  EXPECT_NEAR(painter->lastPoint.x, 10.0f, 0.1f);
  EXPECT_NEAR(painter->lastPoint.y, 10.0f, 0.01f);
  for (std::size_t i = straightDabs; i < Live().blobs.size(); ++i) {
    const PaintBlob& blob = Live().blobs[i];
    EXPECT_LE(blob.center.x, 10.0f + 0.001f);
    // For this step of 8 the loop reaches 8 × 2/27, about 0.593, so no dab may lie left of about
    // 9.406.
    EXPECT_GE(blob.center.x, 10.0f - 8.0f * 2.0f / 27.0f - 0.001f);
  }
}

TEST_F(StrokePathTest, CurveRunsFromHistoryTwoToJustShortOfHistoryOne) {
  SetBrush(8.0f);
  painter->BeginStroke({100.0f, 100.0f});
  painter->AddPoint({104.0f, 100.0f});
  painter->AddPoint({108.0f, 101.0f});
  painter->AddPoint({110.0f, 200.0f});  // dist about 100: n about 200
  // The history has already shifted for the newest point, so history[1] is (108, 101) and
  // history[2] is (104, 100), the ends of the curve just walked.
  const Point2 h1 = painter->history[1];
  const Point2 h2 = painter->history[2];
  const Point2 at0 = painter->CurvePoint(0.0f);
  const Point2 at1 = painter->CurvePoint(1.0f);
  EXPECT_EQ(at0.x, h1.x);
  EXPECT_EQ(at0.y, h1.y);
  EXPECT_EQ(at1.x, h2.x);
  EXPECT_EQ(at1.y, h2.y);
  // The walk ends at the last t still >= 0, slightly short of history[1].
  EXPECT_NEAR(painter->lastPoint.x, h1.x, 0.1f);
  EXPECT_NEAR(painter->lastPoint.y, h1.y, 0.1f);
  EXPECT_FALSE(painter->lastPoint.x == h1.x && painter->lastPoint.y == h1.y);
  EXPECT_LT(painter->carriedDistance, 2.0f);
}

TEST_F(StrokePathTest, StepOntoTheSpacingDabsAtItsEnd) {
  SetBrush(8.0f);
  painter->BeginStroke({10.0f, 10.0f});
  painter->AddPoint({10.0f, 12.0f});
  ExpectDabs(Live(), {{10.0f, 10.0f}, {10.0f, 12.0f}});
  EXPECT_EQ(painter->carriedDistance, 0.0f);
}

TEST_F(StrokePathTest, PointOnTheLastPointWalksNothing) {
  SetBrush(8.0f);
  painter->BeginStroke({40.0f, 40.0f});
  painter->AddPoint({41.0f, 40.0f});
  std::vector<int16_t> map;
  for (int32_t y = 30; y < 50; ++y)
    for (int32_t x = 30; x < 50; ++x) map.push_back(Live().Wetness().At(x, y));
  const std::size_t dabs = Live().blobs.size();
  // The step adds no length to the carried 1, which is below the spacing of 2, so no dab falls
  // due. The history still shifts, leaving the same point in its first two places.
  painter->AddPoint({41.0f, 40.0f});
  EXPECT_EQ(Live().blobs.size(), dabs);
  EXPECT_EQ(painter->carriedDistance, 1.0f);
  std::size_t i = 0;
  for (int32_t y = 30; y < 50; ++y)
    for (int32_t x = 30; x < 50; ++x) EXPECT_EQ(Live().Wetness().At(x, y), map[i++]);
  EXPECT_EQ(painter->history[0].x, 41.0f);
  EXPECT_EQ(painter->history[1].x, 41.0f);
  EXPECT_EQ(painter->history[2].x, 40.0f);
}

TEST_F(StrokePathTest, UndoSwapKeepsEachLayersOwnWetPoint) {
  SetBrush(8.0f);
  painter->BeginStroke({10.0f, 10.0f});
  painter->snapshotLayer = std::make_unique<PaintLayer>(*painter->liveLayer);
  painter->AddPoint({14.0f, 10.0f});
  // Only the layers change places. The wet point is part of the layer and returns to the start,
  // while lastPoint and carriedDistance belong to the painter and keep their values from the later
  // step.
  std::swap(painter->liveLayer, painter->snapshotLayer);
  EXPECT_EQ(Live().blobs.size(), 1u);
  EXPECT_EQ(Live().lastWetPoint.x, 10.0f);
}

}  // namespace
