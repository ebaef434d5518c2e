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
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/vexil/raster/rasterizer.h"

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

// One pixel at its own coverage, as BlendPixel(pixel, SourceAt(color,
// area)) but in a handful of SSE2 instructions: the edge pixels, one per
// written cell, are the other half of a fill's work. P * area (up to 2^25)
// comes from one multiply-add of 16-bit halves, area = 128 * high + low:
// P * area = (128 P) * high + P * low, each factor below 2^15.
class EdgePixelBlender {
 public:
  explicit EdgePixelBlender(const PremultipliedColor& color) : color_(color) {
#if defined(__SSE2__)
    auto pair = [](uint32_t p) { return static_cast<int32_t>((p * 128) | (p << 16)); };
    pairs_ = _mm_setr_epi32(pair(color.a), pair(color.r), pair(color.g), pair(color.b));
#endif
  }

  void Blend(uint8_t* pixel, uint32_t area) const {
    assert(area <= kFullArea);
#if defined(__SSE2__)
    const __m128i halves = _mm_set1_epi32(static_cast<int32_t>((area >> 7) | ((area & 127) << 16)));
    const __m128i products = _mm_madd_epi16(pairs_, halves);
    const __m128i source32 = _mm_srli_epi32(_mm_add_epi32(products, _mm_set1_epi32(65536)), 17);
    const __m128i source = _mm_packs_epi32(source32, source32);  // sA sR sG sB, twice
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), _mm_shufflelo_epi16(source, 0));
    uint32_t word;
    std::memcpy(&word, pixel, 4);
    const __m128i d =
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(word)), _mm_setzero_si128());
    __m128i kept = _mm_add_epi16(_mm_mullo_epi16(d, keep), _mm_set1_epi16(128));
    kept = _mm_srli_epi16(_mm_add_epi16(kept, _mm_srli_epi16(kept, 8)), 8);
    const __m128i result = _mm_add_epi16(kept, source);
    word = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(result, result)));
    std::memcpy(pixel, &word, 4);
#else
    BlendPixel(pixel, SourceAt(color_, area));
#endif
  }

#if defined(__SSE2__)
  // Four neighbouring pixels, each at its own coverage (32-bit lanes, each
  // 0..kFullArea), lane for lane the operations of Blend.
  void BlendFour(uint8_t* pixels, __m128i areas) const {
    const __m128i halves =
        _mm_or_si128(_mm_srli_epi32(areas, 7),
                     _mm_slli_epi32(_mm_and_si128(areas, _mm_set1_epi32(127)), 16));
    const __m128i round = _mm_set1_epi32(65536);
    auto source = [&](int lane) {
      const __m128i h = lane == 0   ? _mm_shuffle_epi32(halves, _MM_SHUFFLE(0, 0, 0, 0))
                        : lane == 1 ? _mm_shuffle_epi32(halves, _MM_SHUFFLE(1, 1, 1, 1))
                        : lane == 2 ? _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 2, 2, 2))
                                    : _mm_shuffle_epi32(halves, _MM_SHUFFLE(3, 3, 3, 3));
      return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs_, h), round), 17);
    };
    const __m128i source01 = _mm_packs_epi32(source(0), source(1));  // 16-bit A R G B, twice
    const __m128i source23 = _mm_packs_epi32(source(2), source(3));
    const __m128i white = _mm_set1_epi16(255);
    auto keepOf = [&](__m128i s) {
      return _mm_sub_epi16(white, _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0), 0));
    };
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    auto kept = [&](__m128i d16, __m128i keep) {
      __m128i v = _mm_add_epi16(_mm_mullo_epi16(d16, keep), half);
      return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
    };
    const __m128i low = _mm_add_epi16(kept(_mm_unpacklo_epi8(d, zero), keepOf(source01)), source01);
    const __m128i high = _mm_add_epi16(kept(_mm_unpackhi_epi8(d, zero), keepOf(source23)), source23);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_packus_epi16(low, high));
  }
#endif

  const PremultipliedColor& color() const {
    return color_;
  }

 private:
  PremultipliedColor color_;
#if defined(__SSE2__)
  __m128i pairs_;
#endif
};

// Blends `count` consecutive pixels with the same source pixel; identical
// to BlendPixel on each, only faster.
void BlendSpan(uint8_t* pixels, int32_t count, const SourcePixel& s);

}  // namespace vexil::raster
