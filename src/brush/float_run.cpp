#include "src/brush/float_run.h"

#include <cfloat>
#include <cmath>

namespace {

struct Binade {
  double lo, hi, ulp;
};

// The binade of a positive finite float; the subnormals form one of their own.
bool BinadeOf(float v, Binade& b) {
  if (!(v > 0.0f) || !std::isfinite(v)) return false;
  if (v < FLT_MIN) {
    b = Binade{0.0, static_cast<double>(FLT_MIN), std::ldexp(1.0, -149)};
    return true;
  }
  int e;
  std::frexp(v, &e);
  b = Binade{std::ldexp(1.0, e - 1), std::ldexp(1.0, e), std::ldexp(1.0, e - 24)};
  return true;
}

bool Interior(double v, const Binade& b) { return v >= b.lo + b.ulp && v <= b.hi - b.ulp; }

}  // namespace

FloatRun RunFloatSteps(float x, float d, double threshold, uint64_t maxSteps) {
  const bool up = d > 0.0f;
  auto crossed = [&](double v) { return up ? v >= threshold : v < threshold; };

  FloatRun run{x, 0, false};
  // Callers pass finite values and a non-zero step; anything else is treated
  // as a run that cannot move.
  if (!std::isfinite(x) || !std::isfinite(d) || d == 0.0f) {
    run.stuck = true;
    return run;
  }
  // Consecutive steps that stayed inside the binade of the current value.
  int streak = 0;
  while (run.steps < maxSteps && !crossed(run.value)) {
    const float previous = run.value;
    const float value = previous + d;
    ++run.steps;
    if (value == previous) {
      run.stuck = true;
      return run;
    }
    run.value = value;

    Binade b;
    if (BinadeOf(previous, b) && Interior(value, b)) {
      ++streak;
    } else {
      streak = 0;
    }
    if (streak < 2 || run.steps >= maxSteps || crossed(value)) continue;

    // From here on every step adds delta, while the results stay inside.
    const double delta = static_cast<double>(value) - static_cast<double>(previous);
    const double from = value;
    double limit = static_cast<double>(maxSteps - run.steps);
    if (up) {
      limit = std::fmin(limit, std::floor((b.hi - b.ulp - from) / delta));
      limit = std::fmin(limit, std::ceil((threshold - from) / delta) - 1.0);
    } else {
      limit = std::fmin(limit, std::floor((from - (b.lo + b.ulp)) / -delta));
      limit = std::fmin(limit, std::floor((from - threshold) / -delta));
    }
    if (!(limit >= 1.0)) continue;
    // The quotients above are rounded; settle the count on exact checks.
    double j = limit;
    while (j >= 1.0) {
      const double landing = from + j * delta;
      if (Interior(landing, b) && !crossed(landing)) break;
      j -= 1.0;
    }
    if (j < 1.0) continue;
    run.value = static_cast<float>(from + j * delta);
    run.steps += static_cast<uint64_t>(j);
  }
  return run;
}
