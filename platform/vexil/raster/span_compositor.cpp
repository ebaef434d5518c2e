// Runs of pixels under one source pixel: the inside of a polygon, where the
// coverage is constant, is most of what a fill touches.
#include <cstdint>
#include <cstring>

#include "platform/vexil/raster/span_compositor_p.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexil::raster {

namespace {

// An opaque source replaces the destination outright.
void StoreSpan(uint8_t* pixels, int32_t count, const SourcePixel& s) {
  uint32_t word;
  std::memcpy(&word, s.bytes, 4);
  for (int32_t i = 0; i < count; ++i) std::memcpy(pixels + 4 * i, &word, 4);
}

}  // namespace

void BlendSpan(uint8_t* pixels, int32_t count, const SourcePixel& s) {
  if (count <= 0) return;
  if (s.keep == 255) return;  // a transparent source changes nothing
  if (s.keep == 0) {
    StoreSpan(pixels, count, s);
    return;
  }
  int32_t i = 0;
#if defined(__SSE2__)
  // Single pixels up to a 16-byte boundary, so that the loads and stores of
  // the long runs never straddle two cache lines.
  while (i < count && (reinterpret_cast<uintptr_t>(pixels + 4 * i) & 15) != 0) {
    BlendPixel(pixels + 4 * i, s);
    ++i;
  }
  // Four pixels per step in 16-bit lanes: d * keep <= 65025, and with the
  // rounding terms the sum stays below 65536, so Div255 fits the lanes.
  uint32_t word;
  std::memcpy(&word, s.bytes, 4);
  const __m128i source = _mm_set1_epi32(static_cast<int32_t>(word));
  const __m128i keep = _mm_set1_epi16(static_cast<int16_t>(s.keep));
  const __m128i half = _mm_set1_epi16(128);
  const __m128i zero = _mm_setzero_si128();
  auto blend4 = [&](__m128i d) {
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), keep), half);
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), keep), half);
    lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
    return _mm_add_epi8(_mm_packus_epi16(lo, hi), source);
  };
  for (; i + 8 <= count; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(pixels + 4 * i);
    const __m128i a = _mm_load_si128(p);
    const __m128i b = _mm_load_si128(p + 1);
    _mm_store_si128(p, blend4(a));
    _mm_store_si128(p + 1, blend4(b));
  }
  for (; i + 4 <= count; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(pixels + 4 * i);
    _mm_store_si128(p, blend4(_mm_load_si128(p)));
  }
#endif
  for (; i < count; ++i) BlendPixel(pixels + 4 * i, s);
}

}  // namespace vexil::raster
