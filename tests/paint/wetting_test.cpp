#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "src/paint/paint_layer.h"
#include "tests/paint/quor_fixture.h"

namespace {

using WettingTest = QuorTest;

std::vector<int16_t> Cells(const PaintLayer& layer) {
  std::vector<int16_t> cells;
  for (int32_t y = 0; y < layer.Wetness().Height(); ++y)
    for (int32_t x = 0; x < layer.Wetness().Width(); ++x) cells.push_back(layer.Wetness().At(x, y));
  return cells;
}

TEST_F(WettingTest, DiscAtHalfCellFollowsTheWorkedExample) {
  PaintLayer layer(32, 32);
  layer.WetDisc({10.5f, 10.0f}, 4.0f);
  EXPECT_EQ(layer.lastWetPoint.x, 10.5f);
  EXPECT_EQ(layer.lastWetPoint.y, 10.0f);
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      int16_t expected = 0;
      if (y == 10 && x >= 9 && x <= 12) expected = 255;
      if ((y == 9 || y == 11) && (x == 10 || x == 11)) expected = 255;
      if ((y == 9 || y == 11) && (x == 9 || x == 12)) expected = 119;  // D2 3.25, w 0.46875
      EXPECT_EQ(layer.Wetness().At(x, y), expected) << x << ", " << y;
    }
  }
}

TEST_F(WettingTest, DiscOnlyRaisesAndStaysInsideTheMap) {
  PaintLayer layer(16, 16);
  layer.Wetness().Set(5, 5, 200);   // stronger than the rim wetting below
  layer.Wetness().Set(8, 8, 255);
  layer.WetDisc({8.0f, 8.0f}, 7.0f);  // r2 12.25: (5, 5) has D2 18, (5, 8) D2 9
  EXPECT_EQ(layer.Wetness().At(8, 8), 255);
  EXPECT_EQ(layer.Wetness().At(5, 5), 200);
  EXPECT_EQ(layer.Wetness().At(5, 8), static_cast<int16_t>(255.0f * (2.5f * (1.0f - 9.0f / 12.25f))));

  // Over the corner: only the cells inside are wetted, without any fault.
  PaintLayer corner(16, 16);
  corner.WetDisc({0.0f, 0.0f}, 6.0f);
  EXPECT_EQ(corner.Wetness().At(0, 0), 255);
  EXPECT_EQ(corner.Wetness().At(3, 0), 0);  // at the rim, D2 = r2
  // Entirely off the map: the clamped border cells change only within r.
  PaintLayer off(16, 16);
  off.WetDisc({-1.5f, 4.0f}, 6.0f);  // column 0 at distance 1.5
  EXPECT_GT(off.Wetness().At(0, 4), 0);
  const std::vector<int16_t> before = Cells(off);
  off.WetDisc({-40.0f, -40.0f}, 6.0f);
  off.WetDisc({1e30f, 4.0f}, 6.0f);
  EXPECT_EQ(Cells(off), before);
  EXPECT_EQ(off.Wetness().At(0, 0), 0);
}

// The segment wetting as written: every cell of the clamped bounding box.
void WrittenSegment(std::vector<int16_t>& cells, int32_t width, int32_t height, Point2 a, Point2 p,
                    float diameter) {
  const float r = 0.5f * diameter;
  const float r2 = r * r;
  const float dx = p.x - a.x, dy = p.y - a.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (!(len > 0.0f)) return;
  const float ux = dx / len, uy = dy / len;
  auto clamp = [](float v, int32_t hi) {
    int32_t i = static_cast<int32_t>(v);
    return std::min(std::max(i, 0), hi);
  };
  const int32_t x0 = clamp(std::min(a.x, p.x) - r + 0.5f, width - 1);
  const int32_t x1 = clamp(std::max(a.x, p.x) + r + 0.5f, width - 1);
  const int32_t y0 = clamp(std::min(a.y, p.y) - r + 0.5f, height - 1);
  const int32_t y1 = clamp(std::max(a.y, p.y) + r + 0.5f, height - 1);
  for (int32_t y = y0; y <= y1; ++y) {
    for (int32_t x = x0; x <= x1; ++x) {
      const float cx = static_cast<float>(x), cy = static_cast<float>(y);
      const float s = (cx - a.x) * uy - (cy - a.y) * ux;
      if (s > r) continue;
      const float along = (cx - a.x) * ux + (cy - a.y) * uy;
      float d2;
      if (along < 0.0f) {
        d2 = (cx - a.x) * (cx - a.x) + (cy - a.y) * (cy - a.y);
      } else if (along > len) {
        d2 = (cx - p.x) * (cx - p.x) + (cy - p.y) * (cy - p.y);
      } else {
        d2 = s * s;
      }
      if (!(d2 <= r2)) continue;
      const float w = std::min(1.0f, 2.5f * (1.0f - d2 / r2));
      const int16_t v = static_cast<int16_t>(static_cast<int32_t>(255.0f * w));
      int16_t& cell = cells[static_cast<std::size_t>(y) * width + x];
      if (cell < v) cell = v;
    }
  }
}

// Visiting only the cells near the segment gives the map that visiting the
// whole bounding box gives, for steep, shallow, axis-parallel, long, tiny,
// large and partly off-map segments.
TEST_F(WettingTest, SegmentWetsExactlyTheWrittenCells) {
  struct Case {
    Point2 a, p;
    float diameter;
  };
  const Case cases[] = {
      {{10.0f, 10.0f}, {50.0f, 13.0f}, 8.0f},      {{10.0f, 10.0f}, {13.0f, 90.0f}, 8.0f},
      {{5.0f, 40.0f}, {100.0f, 40.0f}, 6.0f},      {{40.0f, 5.0f}, {40.0f, 100.0f}, 6.0f},
      {{0.3f, 0.7f}, {119.9f, 119.2f}, 20.0f},     {{60.0f, 60.0f}, {60.25f, 60.1f}, 1.0f},
      {{-30.0f, 50.0f}, {150.0f, 70.0f}, 45.0f},   {{30.5f, 80.5f}, {31.5f, 20.25f}, 0.3f},
      {{100.0f, 10.0f}, {10.0f, 100.0f}, 200.0f},  {{64.0f, 64.0f}, {64.001f, 64.0f}, 12.0f},
      {{-500.0f, -500.0f}, {500.0f, 400.0f}, 3.0f}, {{20.0f, 20.0f}, {20.0f, 20.0f}, 9.0f},
  };
  for (const Case& c : cases) {
    PaintLayer layer(120, 120);
    std::vector<int16_t> expected(120 * 120, 0);
    layer.lastWetPoint = c.a;
    layer.WetSegment(c.p, c.diameter);
    WrittenSegment(expected, 120, 120, c.a, c.p, c.diameter);
    EXPECT_EQ(Cells(layer), expected) << c.a.x << "," << c.a.y << " → " << c.p.x << "," << c.p.y;
    EXPECT_EQ(layer.lastWetPoint.x, c.p.x);
    EXPECT_EQ(layer.lastWetPoint.y, c.p.y);
  }
}

TEST_F(WettingTest, UnusableDiametersAndPointsWetNothingButMoveTheWetPoint) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  PaintLayer layer(64, 64);
  for (float d : {0.0f, -4.0f, nan, inf}) {
    layer.WetDisc({30.0f, 30.0f}, d);
    layer.WetSegment({40.0f, 30.0f}, d);
    EXPECT_EQ(layer.lastWetPoint.x, 40.0f);
  }
  layer.WetDisc({nan, 30.0f}, 8.0f);
  layer.WetSegment({30.0f, 30.0f}, 8.0f);  // from a NaN point
  layer.WetSegment({inf, 30.0f}, 8.0f);
  layer.WetSegment({30.0f, 30.0f}, 8.0f);  // from an infinite point
  layer.lastWetPoint = {-3e38f, 30.0f};
  layer.WetSegment({3e38f, 30.0f}, 8.0f);  // the length overflows
  const std::vector<int16_t> cells = Cells(layer);
  EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](int16_t c) { return c == 0; }));
}

}  // namespace

// A stroke's wettings are applied together when the map is next read; the
// map must be the one that applying each of them at once gives: a curve of
// short overlapping walks across tiles and off the map, a brush change and a
// disc halfway, cells wetted and dried before, a drying in between.
TEST_F(WettingTest, WettingsAppliedTogetherWetAsEachAppliedAtOnce) {
  struct Wetting {
    bool disc;
    Point2 p;
    float diameter;
  };
  std::vector<Wetting> stroke{{true, {20.0f, 30.0f}, 24.0f}};
  for (int k = 1; k <= 150; ++k) {
    const float t = static_cast<float>(k) * 0.02f;
    const Point2 p{20.0f + 70.0f * t, 30.0f + 60.0f * std::sin(t * 2.0f)};
    stroke.push_back({false, p, k < 80 ? 24.0f : 9.5f});
    if (k == 100) stroke.push_back({true, p, 40.0f});
  }
  stroke.push_back({false, {260.0f, 80.0f}, 30.0f});  // leaves the map
  const std::size_t dryAt = 120;

  PaintLayer together(200, 150), once(200, 150);
  for (PaintLayer* layer : {&together, &once}) {
    layer->Wetness().Set(60, 70, 200);
    layer->Wetness().Set(61, 70, 254);
    layer->Wetness().Set(130, 100, 255);
    layer->WetDisc({150.0f, 40.0f}, 50.0f);
    layer->DryMap();
  }
  for (std::size_t i = 0; i < stroke.size(); ++i) {
    for (PaintLayer* layer : {&together, &once}) {
      if (i == dryAt) layer->DryMap();
      if (stroke[i].disc) {
        layer->WetDisc(stroke[i].p, stroke[i].diameter);
      } else {
        layer->WetSegment(stroke[i].p, stroke[i].diameter);
      }
    }
    (void)once.Wetness().At(0, 0);  // applies what is queued
  }
  EXPECT_EQ(Cells(together), Cells(once));
  EXPECT_GT(together.Wetness().At(100, 60), 0);
}
