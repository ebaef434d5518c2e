/*
 * Checks FillNoiseTables in two ways: row 0 for seed 0 against known draws and exact results, and
 * all 1024 rows for range and repeatability. The exact values pin the order in which draws go to
 * the tables, which the range test alone would not notice.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "src/paint/noise.h"

namespace {

// The vectors are sized before the constructor body runs, since FillNoiseTables writes 1024 rows
// through the bare pointers.
struct Tables {
  std::vector<Vec4> resistance = std::vector<Vec4>(1024);
  std::vector<Vec4> jitter = std::vector<Vec4>(1024);
  std::vector<float> shapeX = std::vector<float>(1024);
  std::vector<float> shapeY = std::vector<float>(1024);
  explicit Tables(uint32_t seed) {
    FillNoiseTables(seed, 1024, resistance.data(), jitter.data(), shapeX.data(), shapeY.data());
  }
};

TEST(Noise, RowZeroComesFromTheFirstTenDrawsInDrawOrder) {
  Tables t(0);
  // The ten draws of row 0 with seed 0 are 2357136044, 2546248239,
  // 3071714933, 3626093760 (resistance w, z, y, x), 2588848963, 3684848379,
  // 2340255427, 3638918503 (jitter w, z, y, x), 1819583497 (shape x) and
  // 2678185683 (shape y).
  const uint32_t draws[10] = {2357136044u, 2546248239u, 3071714933u, 3626093760u, 2588848963u,
                              3684848379u, 2340255427u, 3638918503u, 1819583497u, 2678185683u};
  // Maps a 32-bit draw into the open interval (0, 1): the added half keeps a draw of 0 above 0 and
  // the largest draw below 1. The first draw gives about 0.5488, hence a resistance w of about
  // 1.2415.
  auto u = [&](int i) { return (static_cast<double>(draws[i]) + 0.5) / 4294967296.0; };
  EXPECT_EQ(t.resistance[0].w, static_cast<float>(1.0 + 0.440000057220459 * u(0)));
  EXPECT_EQ(t.jitter[0].w, static_cast<float>(u(4) - 0.5));
  EXPECT_EQ(t.shapeY[0], static_cast<float>(0.800000011920929 + 0.40000003576278687 * u(9)));

  EXPECT_EQ(t.resistance[0].x, 1.3714770078659058f);
  EXPECT_EQ(t.resistance[0].y, 1.3146833181381226f);
  EXPECT_EQ(t.resistance[0].z, 1.2608516216278076f);
  EXPECT_EQ(t.resistance[0].w, 1.2414779663085938f);
  EXPECT_EQ(t.jitter[0].x, 0.3472517430782318f);
  EXPECT_EQ(t.jitter[0].y, 0.04488317668437958f);
  EXPECT_EQ(t.jitter[0].z, 0.35794562101364136f);
  EXPECT_EQ(t.jitter[0].w, 0.10276336967945099f);
  EXPECT_EQ(t.shapeX[0], 0.9694619178771973f);
  EXPECT_EQ(t.shapeY[0], 1.049425482749939f);
}

TEST(Noise, TablesStayInTheirRangesAndRepeatForTheSameSeed) {
  Tables a(0), b(0), other(1);
  bool differs = false;
  for (int i = 0; i < 1024; ++i) {
    // The ends are allowed although u never reaches 0 or 1, because rounding to float can land on
    // them.
    for (float v : {a.resistance[i].x, a.resistance[i].y, a.resistance[i].z, a.resistance[i].w}) {
      EXPECT_GE(v, 1.0f);
      EXPECT_LE(v, 1.44f);
    }
    for (float v : {a.jitter[i].x, a.jitter[i].y, a.jitter[i].z, a.jitter[i].w}) {
      EXPECT_GE(v, -0.5f);
      EXPECT_LE(v, 0.5f);
    }
    for (float v : {a.shapeX[i], a.shapeY[i]}) {
      EXPECT_GE(v, 0.8f);
      EXPECT_LE(v, 1.2f);
    }
    EXPECT_EQ(a.resistance[i].x, b.resistance[i].x);
    EXPECT_EQ(a.jitter[i].w, b.jitter[i].w);
    EXPECT_EQ(a.shapeY[i], b.shapeY[i]);
    // Gathered over all rows, as a single row could agree by chance for two seeds.
    differs = differs || a.shapeX[i] != other.shapeX[i];
  }
  EXPECT_TRUE(differs);
}

}  // namespace
