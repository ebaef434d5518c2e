// Inputs outside the sane domain: each ends promptly with a defined result
// and no undefined behaviour (the sanitizer build runs these too).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/brush/painter_fixture.h"

namespace {

using RobustnessTest = PainterTest;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

bool MapIsDry(const PaintLayer& layer) {
  for (int32_t y = 0; y < layer.Wetness().Height(); ++y)
    for (int32_t x = 0; x < layer.Wetness().Width(); ++x)
      if (layer.Wetness().At(x, y) != 0) return false;
  return true;
}

bool BlobsAreFinite(const PaintLayer& layer) {
  for (const PaintBlob& blob : layer.blobs)
    for (const Vec4& v : blob.vertices)
      if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
  return true;
}

// A diameter that is zero, negative, NaN, infinite or never set places no
// dab and wets nothing; the stroke state advances as for an infinitely
// spaced brush: every step straight, the whole length carried.
TEST_F(RobustnessTest, BrushWithoutUsableDiameterPaintsNothing) {
  // 1/32 is below the narrowest brush that lays paint (1/16).
  const float diameters[] = {0.0f, -8.0f, kNaN, kInf, -kInf, 0.03125f};
  for (int i = -1; i < 6; ++i) {
    SetUp();
    if (i >= 0) SetBrush(diameters[i]);  // -1: never set
    painter->BeginStroke({100.0f, 100.0f});
    painter->AddPoint({103.0f, 104.0f});
    painter->AddPoint({103.0f, 304.0f});
    EXPECT_TRUE(Live().blobs.empty()) << i;
    EXPECT_TRUE(MapIsDry(Live())) << i;
    EXPECT_EQ(painter->lastPoint.x, 103.0f);
    EXPECT_EQ(painter->lastPoint.y, 304.0f);
    EXPECT_EQ(painter->carriedDistance, 205.0f);
    EXPECT_EQ(painter->history[0].y, 304.0f);
    EXPECT_EQ(painter->history[1].y, 104.0f);
    EXPECT_EQ(painter->history[2].y, 100.0f);
    EXPECT_EQ(Live().lastWetPoint.y, 304.0f);

    // The wetting goes on from there once the brush is usable again.
    SetBrush(8.0f);
    painter->AddPoint({103.0f, 306.0f});
    EXPECT_EQ(Live().Wetness().At(103, 200), 0);
    EXPECT_EQ(Live().Wetness().At(103, 305), 255);
  }
}

// Steps whose curve would need millions of points, infinitely many, or a t
// that stops decreasing (a tiny brush, a point near infinity) walk straight;
// a NaN step count leaves the loop unrun, as written.
TEST_F(RobustnessTest, AbsurdCurvesEnd) {
  SetBrush(1e-6f);  // spacing 2.5e-7: n = 8e8 for a step of 50
  painter->BeginStroke({100.0f, 100.0f});
  painter->AddPoint({150.0f, 100.0f});
  EXPECT_EQ(painter->lastPoint.x, 150.0f);
  EXPECT_LT(Live().blobs.size(), 10u);

  SetBrush(8.0f);
  painter->BeginStroke({100.0f, 100.0f});
  painter->AddPoint({3e38f, 3e38f});  // the distance overflows: n infinite
  EXPECT_EQ(painter->lastPoint.x, 3e38f);
  painter->AddPoint({200.0f, 200.0f});
  painter->AddPoint({kNaN, 200.0f});
  painter->AddPoint({kInf, kInf});
  EXPECT_TRUE(BlobsAreFinite(Live()));

  painter->BeginStroke({100.0f, 100.0f});
  const std::size_t dabs = Live().blobs.size();
  painter->AddPoint({kNaN, 10.0f});  // curve with n NaN: no walk
  EXPECT_EQ(painter->lastPoint.x, 100.0f);
  EXPECT_EQ(Live().blobs.size(), dabs);
}

// The walk as written, one dab at a time, with the same answer for the two
// cases it leaves open: a step that no longer lowers total ends the walk, and
// the dabs of a zero-length walk sit on its point.
struct WrittenWalk {
  std::vector<Point2> accepted;
  float carried;
};

WrittenWalk Written(Point2 from, Point2 to, float carried, float spacing) {
  const float dx = to.x - from.x, dy = to.y - from.y;
  float sum = 0.0f;
  sum += dx * dx;
  sum += dy * dy;
  const float seg = std::sqrt(sum);
  float total = seg + carried;
  float next = spacing;
  WrittenWalk walk;
  while (total >= spacing) {
    Point2 dab = to;
    if (seg > 0.0f) {
      const float t = (next - carried) / seg;
      const float u = 1.0f - t;
      dab = {to.x * t + from.x * u, to.y * t + from.y * u};
    }
    if (dab.x >= 0.0f && dab.y >= 0.0f && dab.x <= 768.0f && dab.y <= 1024.0f)
      walk.accepted.push_back(dab);
    const float remaining = total - spacing;
    next = next + spacing;
    if (remaining == total) break;
    total = remaining;
  }
  walk.carried = total;
  return walk;
}

// Walks far off the canvas skip the dabs that would be refused without
// iterating over them, and still end exactly as the written walk.
TEST_F(RobustnessTest, FarWalksSkipRefusedDabsAndMatchTheWrittenWalk) {
  struct Case {
    Point2 from, to;
    float carried, diameter;
  };
  const Case cases[] = {
      {{-1e6f, 500.0f}, {1e6f, 510.0f}, 0.0f, 8.0f},        // across the canvas
      {{-3e5f, -4e5f}, {400.0f, 500.0f}, 1.5f, 7.3f},       // in from far away
      {{400.0f, 500.0f}, {5e5f, 7e5f}, 0.25f, 9.1f},        // out to far away
      {{1e6f, 1e6f}, {2e6f, 1.1e6f}, 0.0f, 8.0f},           // never near it
      {{-2e6f, 300.0f}, {-1e6f, 300.0f}, 0.0f, 0.7f},
      {{-1e5f, 20.0f}, {5e4f, 1000.0f}, 80.0f, 8.0f},       // carried beyond the spacing
      {{300.0f, 300.0f}, {300.0f, 300.0f}, 50.0f, 8.0f},    // zero length, overdue dabs
      {{-900.0f, -900.0f}, {-900.0f, -900.0f}, 50.0f, 8.0f},
      {{0.0f, 0.0f}, {1e8f, 0.0f}, 0.0f, 8.0f},             // total − spacing stops changing
      {{768.0f, -3e6f}, {768.0f, 3e6f}, 0.0f, 6.0f},        // along the far edge
  };
  for (const Case& c : cases) {
    SetUp();
    SetBrush(c.diameter);
    painter->lastPoint = c.from;
    painter->carriedDistance = c.carried;
    Live().lastWetPoint = c.from;
    painter->WalkTo(c.to);
    const WrittenWalk expected = Written(c.from, c.to, c.carried, painter->Spacing());
    ASSERT_EQ(Live().blobs.size(), expected.accepted.size()) << c.from.x << " → " << c.to.x;
    for (std::size_t i = 0; i < expected.accepted.size(); ++i) {
      EXPECT_EQ(Live().blobs[i].center.x, expected.accepted[i].x) << i;
      EXPECT_EQ(Live().blobs[i].center.y, expected.accepted[i].y) << i;
    }
    EXPECT_EQ(std::memcmp(&painter->carriedDistance, &expected.carried, sizeof(float)), 0)
        << painter->carriedDistance << " " << expected.carried;
    EXPECT_EQ(painter->lastPoint.x, c.to.x);
  }
}

// The diameter shrank mid-stroke: a zero-length walk owes dabs, which sit on
// its point.
TEST_F(RobustnessTest, ZeroLengthWalkWithOverdueDabsPlacesThemOnItsPoint) {
  SetBrush(400.0f);
  painter->BeginStroke({300.0f, 300.0f});
  painter->AddPoint({300.0f, 350.0f});
  EXPECT_EQ(painter->carriedDistance, 50.0f);
  SetBrush(8.0f);
  const std::size_t before = Live().blobs.size();
  painter->AddPoint({300.0f, 350.0f});
  ASSERT_EQ(Live().blobs.size() - before, 25u);
  for (std::size_t i = before; i < Live().blobs.size(); ++i) {
    EXPECT_EQ(Live().blobs[i].center.x, 300.0f);
    EXPECT_EQ(Live().blobs[i].center.y, 350.0f);
  }
  EXPECT_EQ(painter->carriedDistance, 0.0f);
}

// Diameters whose vertex count would overflow get the capped outline.
TEST_F(RobustnessTest, HugeDiametersGetCappedOutlines) {
  for (float d : {20000.0f, 1e30f, 3e38f}) {
    SetUp();
    SetBrush(d);
    painter->BeginStroke({384.0f, 512.0f});
    painter->AddPoint({390.0f, 512.0f});
    ASSERT_EQ(Live().blobs.size(), 7u);
    for (const PaintBlob& blob : Live().blobs) EXPECT_EQ(blob.vertexCount, kMaxVertexCount);
    EXPECT_EQ(Live().Wetness().At(0, 0), 255);
    Live().Step({0.0f, 0.0f});
  }
}

// A brush that had no usable diameter walked on, carrying its whole length;
// the first walk of length 0 after it owes a dab per spacing of that length
// (here 2.6e7), of which it places a bounded number on its point.
TEST_F(RobustnessTest, OverdueDabsOfAZeroLengthWalkAreBounded) {
  painter->BeginStroke({0.0f, 1023.0f + 2e9f});  // diameter not set yet
  painter->AddPoint({0.0f, 1023.0f});
  EXPECT_GT(painter->carriedDistance, 1e9f);
  SetBrush(331.0f);
  painter->AddPoint({0.0f, 1023.0f});
  EXPECT_EQ(Live().blobs.size(), 4096u * 7u);
  EXPECT_LT(painter->carriedDistance, painter->Spacing());
}

// A curve with a control point far outside the canvas walks straight, like a
// step too long for the curve: the same layer as the straight walk.
TEST_F(RobustnessTest, CurvesThroughFarPointsWalkStraight) {
  for (const Point2 far : {Point2{-196000000.0f, 400.0f}, Point2{400.0f, 70000.0f + 1024.0f}}) {
    SetUp();
    SetBrush(300.0f);
    painter->BeginStroke({400.0f, 400.0f});
    painter->AddPoint(far);
    const std::size_t curved = Live().blobs.size();
    const int32_t wetAt = Live().Wetness().At(700, 400);

    SetUp();
    SetBrush(300.0f);
    painter->BeginStroke({400.0f, 400.0f});
    painter->WalkTo(far);
    EXPECT_EQ(curved, Live().blobs.size());
    EXPECT_EQ(wetAt, Live().Wetness().At(700, 400));
  }
}

// A step whose curve would take more than 2^20 points walks straight even
// when every point is near the canvas: the narrowest usable brush (spacing
// 1/64) and a step of about 4130 units give n of about 1.06 million.
TEST_F(RobustnessTest, CurvesOfTooManyStepsWalkStraight) {
  const Point2 start{400.0f, 400.0f}, bend{400.0f, 420.0f}, end{4500.0f, 900.0f};
  SetBrush(kMinUsableDiameter);
  painter->BeginStroke(start);
  painter->AddPoint(bend);
  painter->AddPoint(end);
  EXPECT_EQ(painter->lastPoint.x, end.x);
  const std::size_t curved = Live().blobs.size();
  std::vector<int32_t> wet;
  for (int32_t y = 0; y < Live().Wetness().Height(); ++y)
    for (int32_t x = 0; x < Live().Wetness().Width(); ++x) wet.push_back(Live().Wetness().At(x, y));

  SetUp();
  SetBrush(kMinUsableDiameter);
  painter->BeginStroke(start);
  painter->AddPoint(bend);
  painter->WalkTo(end);
  EXPECT_EQ(curved, Live().blobs.size());
  size_t i = 0;
  for (int32_t y = 0; y < Live().Wetness().Height(); ++y)
    for (int32_t x = 0; x < Live().Wetness().Width(); ++x, ++i)
      ASSERT_EQ(wet[i], Live().Wetness().At(x, y)) << "cell " << x << ", " << y;
}

}  // namespace
