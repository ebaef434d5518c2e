// Per-sample differences between two images of the same size: what the
// comparisons with cairo measure and print.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/platform/raster/raster_test_image.h"

namespace raster_test {

// Boils two images down to a few figures on how far apart their samples lie. Compare visits each
// pixel once and gathers a sum per channel and a histogram of absolute differences. One pass over
// the 256 bins then gives the percentile, the maximum and the share above 8, so no samples need
// storing or sorting. Describe puts the result into one line of text.
struct Difference {
  std::array<double, 4> meanPerChannel{};  // in 1/255 steps
  double mean = 0;                         // over all samples
  int percentile999 = 0;                   // 99.9 % of samples differ by at most this
  int maximum = 0;
  double fractionAbove8 = 0;  // samples that differ by more than 8

  std::string Describe() const {
    char text[200];
    std::snprintf(text, sizeof text,
                  "mean %.4f/255 (A %.4f R %.4f G %.4f B %.4f), 99.9th percentile %d/255, "
                  "max %d/255, above 8/255: %.5f%%",
                  mean, meanPerChannel[0], meanPerChannel[1], meanPerChannel[2], meanPerChannel[3],
                  percentile999, maximum, 100.0 * fractionAbove8);
    return text;
  }
};

// The bounds come from ours alone, so theirs must be at least as wide and high.
inline Difference Compare(const TestImage& ours, const TestImage& theirs) {
  std::array<uint64_t, 256> histogram{};
  std::array<uint64_t, 4> sums{};
  for (int32_t y = 0; y < ours.height(); ++y) {
    for (int32_t x = 0; x < ours.width(); ++x) {
      const Pixel p = ours.At(x, y), q = theirs.At(x, y);
      const int d[4] = {std::abs(p.a - q.a), std::abs(p.r - q.r), std::abs(p.g - q.g),
                        std::abs(p.b - q.b)};
      for (int k = 0; k < 4; ++k) {
        sums[k] += static_cast<uint64_t>(d[k]);
        ++histogram[static_cast<size_t>(d[k])];
      }
    }
  }
  const double pixels = double(ours.width()) * double(ours.height());
  Difference r;
  for (int k = 0; k < 4; ++k) r.meanPerChannel[k] = double(sums[k]) / pixels;
  r.mean =
      (r.meanPerChannel[0] + r.meanPerChannel[1] + r.meanPerChannel[2] + r.meanPerChannel[3]) / 4;
  const double samples = 4 * pixels;
  uint64_t seen = 0, above8 = 0;
  bool percentileFound = false;
  for (int v = 0; v < 256; ++v) {
    seen += histogram[static_cast<size_t>(v)];
    // Takes the first bin where the running count reaches the bar. For 10 x 10 pixels that is
    // 399.6 of 400 samples, so all must be seen and the percentile equals the maximum.
    if (!percentileFound && double(seen) >= 0.999 * samples) {
      r.percentile999 = v;
      percentileFound = true;
    }
    if (histogram[static_cast<size_t>(v)] != 0) r.maximum = v;
    if (v > 8) above8 += histogram[static_cast<size_t>(v)];
  }
  r.fractionAbove8 = double(above8) / samples;
  return r;
}

}  // namespace raster_test
