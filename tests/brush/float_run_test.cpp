#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "src/brush/float_run.h"

namespace {

FloatRun OneByOne(float x, float d, double threshold, uint64_t maxSteps) {
  const bool up = d > 0.0f;
  auto crossed = [&](double v) { return up ? v >= threshold : v < threshold; };
  FloatRun run{x, 0, false};
  while (run.steps < maxSteps && !crossed(run.value)) {
    const float value = run.value + d;
    ++run.steps;
    if (value == run.value) {
      run.stuck = true;
      break;
    }
    run.value = value;
  }
  return run;
}

void ExpectSameRun(float x, float d, double threshold, uint64_t maxSteps) {
  const FloatRun fast = RunFloatSteps(x, d, threshold, maxSteps);
  const FloatRun slow = OneByOne(x, d, threshold, maxSteps);
  EXPECT_EQ(fast.value, slow.value) << x << " " << d << " " << threshold << " " << maxSteps;
  EXPECT_EQ(fast.steps, slow.steps) << x << " " << d << " " << threshold << " " << maxSteps;
  EXPECT_EQ(fast.stuck, slow.stuck) << x << " " << d << " " << threshold << " " << maxSteps;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Steps that are not multiples of the ulp round differently at every binade,
// and steps of exactly half an ulp (ties to even) alternate until the parity
// settles: every case must match the one-step-at-a-time loop to the bit.
TEST(FloatRun, MatchesSingleStepsAcrossBinadesAndTies) {
  struct Case {
    float x, d;
    double threshold;
    uint64_t maxSteps;
  };
  const float tieStep = std::ldexp(1.0f, -20);  // half the ulp of [8, 16)
  const Case cases[] = {
      {2.0f, 2.0f, kInf, 100000},                    // next + spacing, spacing 2
      {0.7f, 0.7f, kInf, 3000000},                   // climbs through many binades
      {1000000.0f, -2.0f, 2.0, UINT64_MAX},          // total − spacing down to the spacing
      {16777000.0f, -1.0f, 1.0, UINT64_MAX},         // total near 2^24 spacings
      {12.0f, tieStep, 15.9, UINT64_MAX},            // ties, up
      {12.0f + 2 * tieStep, -tieStep, 8.5, UINT64_MAX},  // ties, down
      {9.0f, 3 * tieStep, kInf, 1000000},            // 1.5 ulp: ties every step
      {5.0f, -0.3333333f, 0.3333333, UINT64_MAX},
      {123456.7f, -0.0123f, 100.0, UINT64_MAX},
      {0.1f, 0.1f, 77777.0, UINT64_MAX},             // stops on the threshold
      {1e-40f, 1e-42f, kInf, 500000},                // subnormals
      {3.0f, 0.25f, kInf, 7},                        // stops on the step budget
  };
  for (const Case& c : cases) ExpectSameRun(c.x, c.d, c.threshold, c.maxSteps);
  // A sweep of odd steps and starts.
  float d = 0.000731f;
  for (int i = 0; i < 40; ++i) {
    const float start = 0.37f * static_cast<float>(i + 1) * static_cast<float>(i + 1);
    ExpectSameRun(start, d, start + 50000.0 * d, UINT64_MAX);
    ExpectSameRun(start * 64.0f, -d * 3.0f, d, UINT64_MAX);
    d *= 1.37f;
  }
}

TEST(FloatRun, ReportsAStuckStepAndTakesNoneWhenAlreadyCrossed) {
  // 1e8 − 2 rounds back to 1e8: the written loop would never end.
  const FloatRun stuck = RunFloatSteps(1e8f, -2.0f, 2.0, UINT64_MAX);
  EXPECT_TRUE(stuck.stuck);
  EXPECT_EQ(stuck.steps, 1u);
  EXPECT_EQ(stuck.value, 1e8f);

  const FloatRun none = RunFloatSteps(1.0f, -2.0f, 2.0, UINT64_MAX);
  EXPECT_EQ(none.steps, 0u);
  EXPECT_EQ(none.value, 1.0f);

  const FloatRun nan = RunFloatSteps(std::nanf(""), 1.0f, kInf, UINT64_MAX);
  EXPECT_TRUE(nan.stuck);
}

}  // namespace
