// The constant-source blend of a whole vector of pixels, for the span blends
// and the sweeps' short runs alike: d' = s + round(d * keep / 255) per byte,
// round(v / 255) as ((v + 128) * 257) >> 16 in 16-bit lanes (see
// span_compositor.cpp for why that is Div255's value). `source` holds the
// source pixel in every 32-bit lane, `keep` its weight in every 16-bit lane.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>
#define VEXIL_HAVE_WIDE_BLENDS 1

namespace vexil::raster {

// Eight pixels, on processors with AVX2.
__attribute__((target("avx2"))) inline __m256i Blend8(__m256i d, __m256i source, __m256i keep) {
  const __m256i half = _mm256_set1_epi16(128);
  const __m256i by257 = _mm256_set1_epi16(257);
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), keep), half);
  __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), keep), half);
  lo = _mm256_mulhi_epu16(lo, by257);
  hi = _mm256_mulhi_epu16(hi, by257);
  return _mm256_add_epi8(_mm256_packus_epi16(lo, hi), source);
}

// Sixteen pixels, on processors with AVX-512BW.
__attribute__((target("avx512f,avx512bw"))) inline __m512i Blend16(__m512i d, __m512i source,
                                                                  __m512i keep) {
  const __m512i half = _mm512_set1_epi16(128);
  const __m512i by257 = _mm512_set1_epi16(257);
  const __m512i zero = _mm512_setzero_si512();
  __m512i lo = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(d, zero), keep), half);
  __m512i hi = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(d, zero), keep), half);
  lo = _mm512_mulhi_epu16(lo, by257);
  hi = _mm512_mulhi_epu16(hi, by257);
  return _mm512_add_epi8(_mm512_packus_epi16(lo, hi), source);
}

}  // namespace vexil::raster
#endif
