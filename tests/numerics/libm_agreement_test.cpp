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
#include "tests/support/fnv1a64.h"

namespace {

// The float's four bytes, lowest first, into the hash.
void Add(Fnv1a64& hash, float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  for (int k = 0; k < 4; ++k) {
    const unsigned char byte = static_cast<unsigned char>(u >> (8 * k));
    hash.Add(&byte, 1);
  }
}

TEST(LibmAgreement, CosineAndSineOfEveryOutlineAngle) {
  // The outline's angles as the deposit makes them: (2π_f × i) / n in float.
  const float turn = 2.0f * 3.1415927410125732f;
  Fnv1a64 hash;
  for (int32_t n = 3; n <= kMaxVertexCount; ++n) {
    for (int32_t i = 0; i < n; ++i) {
      const float angle = turn * float(i) / float(n);
      Add(hash, float(std::cos(double(angle))));
      Add(hash, float(std::sin(double(angle))));
    }
  }
  EXPECT_EQ(hash.Value(), 0xeb7fa54288ee0c95ull);
}

TEST(LibmAgreement, SixthPowerOverASweepOfFloats) {
  Fnv1a64 hash;
  for (uint32_t u = 0; u <= 0x3f800000u; u += 7) {
    float x;
    std::memcpy(&x, &u, sizeof x);
    Add(hash, float(std::pow(double(x), 6.0)));
  }
  EXPECT_EQ(hash.Value(), 0x34178555e81b7887ull);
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
