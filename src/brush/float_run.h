// Repeated float addition, fast-forwarded.
//
// The straight walk advances its two running sums, total − spacing and
// next + spacing, once per dab. A walk far off the canvas must skip the dabs
// that would be refused without changing either sum by a single bit, so the
// skip has to reproduce every rounding of the repeated addition.
//
// Inside one binade all values share one ulp U, and after one step there the
// rounded increment is the same for every further step (the round-to-even
// parity settles after the first rounding), as long as the results stay
// strictly inside the binade. A run therefore costs a few single steps per
// binade it passes through, whatever the number of steps.
#pragma once

#include <cstdint>

struct FloatRun {
  float value;     // the value after `steps` steps
  uint64_t steps;  // steps taken, the stuck one included
  bool stuck;      // the last step left the value unchanged
};

// Applies x = x + d (rounded to float) up to maxSteps times, stopping right
// after the first step whose result has crossed `threshold` (result >=
// threshold when d > 0, result < threshold when d < 0) and right after a step
// that leaves x unchanged. No step is taken when x has already crossed.
FloatRun RunFloatSteps(float x, float d, double threshold, uint64_t maxSteps);
