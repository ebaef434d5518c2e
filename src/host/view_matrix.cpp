#include "src/host/view_matrix.h"

#include <cmath>

ViewMatrix Multiply(const ViewMatrix& A, const ViewMatrix& B) {
  ViewMatrix r;
  r.a = A.a * B.a + A.b * B.c;
  r.b = A.a * B.b + A.b * B.d;
  r.c = A.c * B.a + A.d * B.c;
  r.d = A.c * B.b + A.d * B.d;
  r.tx = A.tx * B.a + A.ty * B.c + B.tx;
  r.ty = A.tx * B.b + A.ty * B.d + B.ty;
  return r;
}

namespace {

// cos and sin of `radians`, each rounded to float, the same on every build.
// The argument is first reduced by the nearest multiple of pi/2, with pi/2
// split into three parts (Cody and Waite) so that the reduction is exact to
// far below a float's precision; the C libraries then only see |r| <= pi/4,
// where they agree. Without it the Windows runtime's cosine of the double
// nearest pi/2 (the quarter turn of the view) is off in the fifth digit.
void CosSin(double radians, float& cosine, float& sine) {
  constexpr double kPio2Hi = 1.57079632673412561417e+00;   // first 33 bits of pi/2
  constexpr double kPio2Mid = 6.07710050630396597660e-11;  // next 33 bits
  constexpr double kPio2Lo = 2.02226624871116645580e-21;   // the rest
  const double quarterTurns = std::nearbyint(radians / kPio2Hi);
  if (!std::isfinite(quarterTurns) || std::fabs(quarterTurns) > 1e6) {
    cosine = float(std::cos(radians));
    sine = float(std::sin(radians));
    return;
  }
  const double r = ((radians - quarterTurns * kPio2Hi) - quarterTurns * kPio2Mid) - quarterTurns * kPio2Lo;
  const double c = std::cos(r), s = std::sin(r);
  switch (static_cast<int>(std::fmod(quarterTurns, 4.0) + 4.0) % 4) {
    case 0: cosine = float(c), sine = float(s); break;
    case 1: cosine = float(-s), sine = float(c); break;
    case 2: cosine = float(-c), sine = float(-s); break;
    default: cosine = float(s), sine = float(-c); break;
  }
}

}  // namespace

ViewMatrix Rotate(const ViewMatrix& m, float degrees) {
  const double radians = double(degrees) * 0.017453292519943295;
  float cosine, sine;
  CosSin(radians, cosine, sine);
  const ViewMatrix rotation{cosine, sine, -sine, cosine, 0.0f, 0.0f};
  return Multiply(rotation, m);
}

ViewMatrix ComputeViewMatrix(int32_t rows, int32_t columns) {
  const float sx = float(columns) * 0.0009765625f;
  const float sy = float(rows) / 768.0f;
  ViewMatrix m{sx, 0.0f, 0.0f, sy, 512.0f * sx, 384.0f * sy};
  m = Rotate(m, 90.0f);
  // The translation is replaced by M applied to the point (-384, -512),
  // written as the two partial sums the result depends on.
  const float t1 = m.a * -512.0f - m.c * 384.0f + m.tx;
  const float t2 = m.b * -512.0f - m.d * 384.0f + m.ty;
  m.tx = (m.a * 128.0f - m.c * 128.0f) + t1;
  m.ty = (m.b * 128.0f - m.d * 128.0f) + t2;
  return m;
}

