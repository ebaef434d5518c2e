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

ViewMatrix Rotate(const ViewMatrix& m, float degrees) {
  const double radians = double(degrees) * 0.017453292519943295;
  const float cosine = float(std::cos(radians));
  const float sine = float(std::sin(radians));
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

