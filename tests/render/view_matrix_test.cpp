#include "src/host/view_matrix.h"

#include <gtest/gtest.h>

namespace {

struct Mapped {
  float x, y;
};

Mapped Apply(const ViewMatrix& m, float x, float y) {
  return {m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty};
}

TEST(ViewMatrix, SixHundredByEightHundredTurnsAndStretchesTheCanvas) {
  const ViewMatrix m = ComputeViewMatrix(600, 800);
  EXPECT_FLOAT_EQ(m.a, 4.783777e-17f);
  EXPECT_EQ(m.b, 0.78125f);
  EXPECT_EQ(m.c, -0.78125f);
  EXPECT_FLOAT_EQ(m.d, 4.783777e-17f);
  EXPECT_EQ(m.tx, 800.0f);
  EXPECT_EQ(m.ty, 0.0f);
  const Mapped origin = Apply(m, 0, 0);
  EXPECT_EQ(origin.x, 800.0f);
  EXPECT_EQ(origin.y, 0.0f);
  const Mapped far = Apply(m, 768, 1024);
  EXPECT_NEAR(far.x, 0.0f, 1e-4);
  EXPECT_NEAR(far.y, 600.0f, 1e-4);
}

TEST(ViewMatrix, NativeSizeMapsOneUnitToOnePixel) {
  const ViewMatrix m = ComputeViewMatrix(768, 1024);
  EXPECT_EQ(m.b, 1.0f);
  EXPECT_EQ(m.c, -1.0f);
  EXPECT_EQ(m.tx, 1024.0f);
  EXPECT_EQ(m.ty, 0.0f);
  // Canvas (x, y) lands on (1024 - y, x): corners of the canvas on corners of
  // the output.
  const Mapped p = Apply(m, 100, 923);
  EXPECT_NEAR(p.x, 101.0f, 1e-4);
  EXPECT_NEAR(p.y, 100.0f, 1e-4);
  const Mapped bottomRight = Apply(m, 768, 0);
  EXPECT_EQ(bottomRight.x, 1024.0f);
  EXPECT_NEAR(bottomRight.y, 768.0f, 1e-4);
}

TEST(ViewMatrix, TranslationIsComputedStepByStepInFloat) {
  // The closed form says ty = 0; rounding each step as it happens leaves a
  // residue for this size.
  const ViewMatrix m = ComputeViewMatrix(1000, 1000);
  EXPECT_EQ(m.ty, -1.52587890625e-05f);
  EXPECT_EQ(m.tx, 1000.0f);
}

TEST(ViewMatrix, RotateUsesFloatCosineAndSine) {
  const ViewMatrix identity{1, 0, 0, 1, 0, 0};
  const ViewMatrix r = Rotate(identity, 90.0f);
  EXPECT_EQ(r.a, 6.123234e-17f);
  EXPECT_EQ(r.b, 1.0f);
  EXPECT_EQ(r.c, -1.0f);
}

}  // namespace
