// The engine takes a few results from the C library's maths functions: the
// cosine and sine of every outline angle, and the sixth power of the raised
// opacity. The images of the Linux and the Windows builds are only the same
// bytes if those results are, so they are pinned here over their whole
// domain (every angle an outline can have) or a dense sweep (the power).
// A new platform whose library rounds differently fails here first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "src/host/view_matrix.h"
#include "src/paint/paint_layer.h"

namespace {

struct Fnv {
  uint64_t h = 1469598103934665603ull;
  void Add(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    for (int k = 0; k < 4; ++k) {
      h ^= (u >> (8 * k)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
};

TEST(LibmAgreement, CosineAndSineOfEveryOutlineAngle) {
  // The outline's angles as the deposit makes them: (2π_f × i) / n in float.
  const float turn = 2.0f * 3.1415927410125732f;
  Fnv hash;
  for (int32_t n = 3; n <= kMaxVertexCount; ++n) {
    for (int32_t i = 0; i < n; ++i) {
      const float angle = turn * float(i) / float(n);
      hash.Add(float(std::cos(double(angle))));
      hash.Add(float(std::sin(double(angle))));
    }
  }
  EXPECT_EQ(hash.h, 0x227637fd7d8adc0bull);
}

TEST(LibmAgreement, SixthPowerOverASweepOfFloats) {
  Fnv hash;
  for (uint32_t u = 0; u <= 0x3f800000u; u += 7) {
    float x;
    std::memcpy(&x, &u, sizeof x);
    hash.Add(float(std::pow(double(x), 6.0)));
  }
  EXPECT_EQ(hash.h, 0x4be838d51c29370dull);
}

TEST(LibmAgreement, QuarterTurnOfTheViewIsTheSameEverywhere) {
  // The Windows runtime's own cosine of the double nearest pi/2 is
  // 6.12303e-17; the view's rotation must not depend on it.
  const ViewMatrix r = Rotate(ViewMatrix{1, 0, 0, 1, 0, 0}, 90.0f);
  EXPECT_EQ(r.a, 6.123234e-17f);
  EXPECT_EQ(r.b, 1.0f);
  const ViewMatrix half = Rotate(ViewMatrix{1, 0, 0, 1, 0, 0}, 180.0f);
  EXPECT_EQ(half.a, -1.0f);
  EXPECT_EQ(half.b, 1.2246469e-16f);
}

}  // namespace
