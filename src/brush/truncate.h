// Float to int32 conversion that truncates toward zero like a cast, but
// saturates out-of-range values and maps NaN to 0 instead of leaving them
// undefined.
#pragma once

#include <cstdint>

inline int32_t SaturatingTrunc(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}
