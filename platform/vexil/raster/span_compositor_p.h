// Source-over of one constant premultiplied colour onto A, R, G, B bytes,
// weighted by the coverage the rasterizer measured.
//
// Integer arithmetic throughout, so that every build gives the same bytes:
//   coverage c = |winding area| clamped to kFullArea (one pixel = 131072)
//   source byte  s = round(P * c / kFullArea)          = (P*c + 65536) >> 17
//   result byte  d' = s + round(d * (255 - sA) / 255)  (Div255, exact)
// Halves round up in both. s never exceeds sA for a colour channel, so d'
// never exceeds 255 whatever the destination holds.
#pragma once

#include <cassert>
#include <cstdint>

namespace vexil::raster {

// Winding area of a whole pixel in the rasterizer's units (2 * 256 * 256).
constexpr uint32_t kFullArea = 131072;

// round(x / 255) for x in 0..65025, halves up.
constexpr uint32_t Div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// The paint's colour as premultiplied bytes, alpha first; r, g, b <= a.
struct PremultipliedColor {
  uint32_t a, r, g, b;
};

// The four bytes of the colour at coverage `area` (0..kFullArea), and the
// weight 255 - sA that the destination keeps.
struct SourcePixel {
  uint8_t bytes[4];
  uint32_t keep;
};

inline SourcePixel SourceAt(const PremultipliedColor& color, uint32_t area) {
  assert(area <= kFullArea);
  SourcePixel s;
  s.bytes[0] = static_cast<uint8_t>((color.a * area + 65536) >> 17);
  s.bytes[1] = static_cast<uint8_t>((color.r * area + 65536) >> 17);
  s.bytes[2] = static_cast<uint8_t>((color.g * area + 65536) >> 17);
  s.bytes[3] = static_cast<uint8_t>((color.b * area + 65536) >> 17);
  s.keep = 255 - s.bytes[0];
  return s;
}

inline void BlendPixel(uint8_t* pixel, const SourcePixel& s) {
  for (int k = 0; k < 4; ++k) {
    pixel[k] = static_cast<uint8_t>(s.bytes[k] + Div255(pixel[k] * s.keep));
  }
}

// Blends `count` consecutive pixels with the same source pixel; identical
// to BlendPixel on each, only faster.
void BlendSpan(uint8_t* pixels, int32_t count, const SourcePixel& s);

}  // namespace vexil::raster
