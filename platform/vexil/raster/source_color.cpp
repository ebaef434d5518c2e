// The source colour of a fill as bytes, apart from the polygon filler so
// that the benchmarks' other rasterizer can be handed the very same colour.
#include "platform/vexil/raster/rasterizer.h"

namespace vexil {

namespace {

// NaN becomes 0.
float Clamp01(float v) {
  return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// v in 0..1 to 0..255, rounded to nearest.
uint8_t ToByte(float v) {
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

}  // namespace

// Each colour byte is rounded from component * opacity, which never exceeds
// the opacity, so the colour bytes never exceed the alpha byte.
void SourceBytes(const float argb[4], float alpha, uint8_t bytes[4]) {
  const float opacity = Clamp01(argb[0]) * Clamp01(alpha);
  bytes[0] = ToByte(opacity);
  bytes[1] = ToByte(Clamp01(argb[1]) * opacity);
  bytes[2] = ToByte(Clamp01(argb[2]) * opacity);
  bytes[3] = ToByte(Clamp01(argb[3]) * opacity);
}

}  // namespace vexil
