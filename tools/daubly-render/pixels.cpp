/*
 * Turns one row of premultiplied RGBA at a time into straight, premultiplied or
 * background-flattened samples in a buffer the caller provides. The 16-bit outputs share one
 * reading step that brings integer and float input alike to 0..65535, and integer arithmetic does
 * the rest; 8-bit and float outputs read their rows directly. The caller must pass a row inside
 * the image, a depth that fits the function and room for three or four samples per pixel.
 */
#include "tools/daubly-render/pixels.h"

#include <cmath>
#include <cstring>

namespace daubly_render {
namespace {

template <typename T>
const T* Row(const ImageView& image, int32_t y) {
  return reinterpret_cast<const T*>(image.data + size_t(y) * image.rowBytes);
}

// A float sample as a value in 0..1; NaN counts as 0.
double Unit(float v) {
  // The test is negated because comparisons with NaN are false, so NaN leaves here together with
  // zero and negative values.
  if (!(v > 0.0f)) return 0.0;
  return v < 1.0f ? double(v) : 1.0;
}

uint16_t To16(double unit) { return uint16_t(std::lround(unit * 65535.0)); }

// round(c × max / a), half up, clamped to max; 0 where a is 0.
uint32_t Unpremultiply(uint32_t c, uint32_t a, uint32_t max) {
  if (a == 0) return 0;
  // Catches a colour above its alpha, whose quotient would exceed max.
  if (c >= a) return max;
  // Doubling both sides and adding a rounds half up: c = 1, a = 2, max = 255 gives (510 + 2) / 4 =
  // 128 for 127.5.
  return uint32_t((uint64_t(c) * max * 2 + a) / (uint64_t(a) * 2));
}

// round(c + bg × (max − a) / max), half up, clamped to max.
uint32_t Flatten(uint32_t c, uint32_t a, uint32_t bg, uint32_t max) {
  if (a > max) a = max;
  // Adding max to the doubled sum rounds half up: c = 0, a = 128, bg = 100, max = 255 gives (25400
  // + 255) / 510 = 50 for 49.8.
  const uint64_t twice = 2 * (uint64_t(c) * max + uint64_t(bg) * (max - a)) + max;
  const uint64_t v = twice / (2 * uint64_t(max));
  return v > max ? max : uint32_t(v);
}

// The 16-bit premultiplied samples of a pixel of a depth-16 or depth-32 row.
void Pixel16(const ImageView& image, int32_t y, int32_t x, uint32_t px[4]) {
  if (image.depth == 16) {
    const uint16_t* p = Row<uint16_t>(image, y) + size_t(x) * 4;
    for (int k = 0; k < 4; ++k) px[k] = p[k];
  } else {
    const float* p = Row<float>(image, y) + size_t(x) * 4;
    for (int k = 0; k < 4; ++k) px[k] = To16(Unit(p[k]));
  }
}

}  // namespace

void StraightRow8(const ImageView& image, int32_t y, uint8_t* out) {
  const uint8_t* p = Row<uint8_t>(image, y);
  for (int32_t x = 0; x < image.width; ++x, p += 4, out += 4) {
    const uint32_t a = p[3];
    for (int k = 0; k < 3; ++k) out[k] = uint8_t(Unpremultiply(p[k], a, 255));
    out[3] = uint8_t(a);
  }
}

void StraightRow16(const ImageView& image, int32_t y, uint16_t* out) {
  for (int32_t x = 0; x < image.width; ++x, out += 4) {
    uint32_t px[4];
    Pixel16(image, y, x, px);
    for (int k = 0; k < 3; ++k) out[k] = uint16_t(Unpremultiply(px[k], px[3], 65535));
    out[3] = uint16_t(px[3]);
  }
}

void PremultipliedRow16(const ImageView& image, int32_t y, uint16_t* out) {
  for (int32_t x = 0; x < image.width; ++x, out += 4) {
    uint32_t px[4];
    Pixel16(image, y, x, px);
    for (int k = 0; k < 4; ++k) out[k] = uint16_t(px[k]);
  }
}

void FlattenRow8(const ImageView& image, int32_t y, Rgb8 bg, uint8_t* out) {
  const uint8_t* p = Row<uint8_t>(image, y);
  const uint32_t b[3] = {bg.r, bg.g, bg.b};
  for (int32_t x = 0; x < image.width; ++x, p += 4, out += 3)
    for (int k = 0; k < 3; ++k) out[k] = uint8_t(Flatten(p[k], p[3], b[k], 255));
}

void FlattenRow16(const ImageView& image, int32_t y, Rgb8 bg, uint16_t* out) {
  // 255 × 257 = 65535, so the factor spreads 8-bit values exactly over the 16-bit range.
  const uint32_t b[3] = {bg.r * 257u, bg.g * 257u, bg.b * 257u};
  for (int32_t x = 0; x < image.width; ++x, out += 3) {
    uint32_t px[4];
    Pixel16(image, y, x, px);
    for (int k = 0; k < 3; ++k) out[k] = uint16_t(Flatten(px[k], px[3], b[k], 65535));
  }
}

void FlattenRowFloat(const ImageView& image, int32_t y, Rgb8 bg, float* out) {
  const float* p = Row<float>(image, y);
  const double b[3] = {bg.r / 255.0, bg.g / 255.0, bg.b / 255.0};
  for (int32_t x = 0; x < image.width; ++x, p += 4, out += 3) {
    const double a = Unit(p[3]);
    for (int k = 0; k < 3; ++k) {
      const double v = Unit(p[k]) + b[k] * (1.0 - a);
      out[k] = float(v < 1.0 ? v : 1.0);
    }
  }
}

}  // namespace daubly_render
