// The four-float vector of the paint engine: vertices (x, y, 0, 1),
// directions and displacements (x, y, 0, 0) and colours (r, g, b, a).
//
// Every operation acts on all four components and rounds each result to a
// float as it happens; the length sums the four squares in component order.
// The engine's output is pinned to the bit, so nothing here may be fused or
// reordered.
#pragma once

#include <cmath>

struct Vec4 {
  float x, y, z, w;
};

struct Point2 {
  float x, y;
};

inline Vec4 operator+(const Vec4& a, const Vec4& b) {
  return Vec4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

inline Vec4 operator-(const Vec4& a, const Vec4& b) {
  return Vec4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

inline Vec4 operator*(const Vec4& a, float k) {
  return Vec4{a.x * k, a.y * k, a.z * k, a.w * k};
}

// Square root of x² + y² + z² + w², each square and each partial sum a float.
inline float Length(const Vec4& v) {
  float sum = v.x * v.x;
  sum += v.y * v.y;
  sum += v.z * v.z;
  sum += v.w * v.w;
  return std::sqrt(sum);
}
