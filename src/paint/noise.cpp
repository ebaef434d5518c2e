#include "src/paint/noise.h"

#include <random>

namespace {

// std::mt19937 is MT19937 with the reference initialisation and tempering;
// the draw is turned into the open interval (0, 1) as the reference
// genrand_real3 does, in double.
double OpenUnit(std::mt19937& generator) {
  return (static_cast<double>(generator()) + 0.5) * (1.0 / 4294967296.0);
}

// lower + (upper − lower) × u, the bounds being floats widened to double.
float Between(float lower, float upper, double u) {
  double low = lower;
  double span = static_cast<double>(upper) - low;
  return static_cast<float>(low + span * u);
}

Vec4 Row(std::mt19937& generator, float lower, float upper) {
  Vec4 v;
  v.w = Between(lower, upper, OpenUnit(generator));
  v.z = Between(lower, upper, OpenUnit(generator));
  v.y = Between(lower, upper, OpenUnit(generator));
  v.x = Between(lower, upper, OpenUnit(generator));
  return v;
}

}  // namespace

void FillNoiseTables(uint32_t seed, int32_t rows, Vec4* resistance, Vec4* jitter, float* shapeX,
                     float* shapeY) {
  std::mt19937 generator(seed);
  for (int32_t i = 0; i < rows; ++i) {
    resistance[i] = Row(generator, 1.0f, 1.44f);
    // u − 0.5 in double.
    Vec4 j;
    j.w = static_cast<float>(OpenUnit(generator) - 0.5);
    j.z = static_cast<float>(OpenUnit(generator) - 0.5);
    j.y = static_cast<float>(OpenUnit(generator) - 0.5);
    j.x = static_cast<float>(OpenUnit(generator) - 0.5);
    jitter[i] = j;
    shapeX[i] = Between(0.8f, 1.2f, OpenUnit(generator));
    shapeY[i] = Between(0.8f, 1.2f, OpenUnit(generator));
  }
}
