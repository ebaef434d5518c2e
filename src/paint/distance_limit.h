// A distance test without the root: with roots rounded to float (as
// sqrtss and sqrtps round them), sqrt(s) <= limit holds for a sum of
// squares s (+0 and up, or NaN) exactly when s <= SquaredLimit(limit).
// The root is monotonic, so the sums that pass are the floats from 0 to
// the largest one whose root passes.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

inline float SquaredLimit(float limit) {
  if (std::isnan(limit)) return limit;  // nothing passes
  if (limit < 0.0f) return -std::numeric_limits<float>::infinity();
  if (std::isinf(limit)) return limit;  // everything but NaN passes
  // Near limit², then float by float (positive floats are ordered as their
  // bits) to the largest sum that passes.
  float c = limit * limit;
  const auto down = [](float f) { return std::bit_cast<float>(std::bit_cast<uint32_t>(f) - 1u); };
  const auto up = [](float f) { return std::bit_cast<float>(std::bit_cast<uint32_t>(f) + 1u); };
  while (c > 0.0f && !(std::sqrt(c) <= limit)) c = down(c);
  while (!std::isinf(c) && std::sqrt(up(c)) <= limit) c = up(c);
  return c;
}
