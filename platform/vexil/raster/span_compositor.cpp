// Runs of pixels under one source pixel: the inside of a polygon, where the
// coverage is constant, is most of what a fill touches.
//
// In 16-bit lanes, round(v / 255) for v = d * keep <= 65025 is
// ((v + 128) * 257) >> 16: one high-half multiply in place of the two adds
// and two shifts of Div255, and the same value for every v in range (with
// x = v + 128, floor(x * 257 / 65536) = floor((x + x / 256) / 256), which
// is Div255's floor((x + floor(x / 256)) / 256) because adding a fraction
// below 1 to an integer crosses no multiple of 256).
#include <cstdint>
#include <cstring>

#include "platform/vexil/raster/span_compositor_p.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "platform/vexil/raster/wide_blend_p.h"
#if defined(VEXIL_HAVE_WIDE_BLENDS)
#define VEXIL_HAVE_AVX2_SPANS 1  // and AVX-512 spans
#endif

namespace vexil::raster {

namespace {

// An opaque source replaces the destination outright.
void StoreSpan(uint8_t* pixels, int32_t count, const SourcePixel& s) {
  uint32_t word;
  std::memcpy(&word, s.bytes, 4);
  for (int32_t i = 0; i < count; ++i) std::memcpy(pixels + 4 * i, &word, 4);
}

uint32_t SourceWord(const SourcePixel& s) {
  uint32_t word;
  std::memcpy(&word, s.bytes, 4);
  return word;
}

#if defined(__SSE2__)
// Pixels [i, count) from i on, four per step; returns where it stopped
// (fewer than four left). The first pixel must be 16-byte aligned.
int32_t BlendSpanSse2(uint8_t* pixels, int32_t i, int32_t count, const SourcePixel& s) {
  const __m128i source = _mm_set1_epi32(static_cast<int32_t>(SourceWord(s)));
  const __m128i keep = _mm_set1_epi16(static_cast<int16_t>(s.keep));
  const __m128i half = _mm_set1_epi16(128);
  const __m128i by257 = _mm_set1_epi16(257);
  const __m128i zero = _mm_setzero_si128();
  auto blend4 = [&](__m128i d) {
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), keep), half);
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), keep), half);
    lo = _mm_mulhi_epu16(lo, by257);
    hi = _mm_mulhi_epu16(hi, by257);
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
  return i;
}
#endif

#if defined(VEXIL_HAVE_AVX2_SPANS)
// The same blend eight pixels per vector, on processors that have AVX2; the
// integer operations are those of the SSE2 loop lane for lane, so the bytes
// are the same. Unaligned loads: a 32-byte boundary costs more pixels of
// scalar start than the occasional split line does.
__attribute__((target("avx2"))) int32_t BlendSpanAvx2(uint8_t* pixels, int32_t i, int32_t count,
                                                      const SourcePixel& s) {
  const __m256i source = _mm256_set1_epi32(static_cast<int32_t>(SourceWord(s)));
  const __m256i keep = _mm256_set1_epi16(static_cast<int16_t>(s.keep));
  for (; i + 16 <= count; i += 16) {
    __m256i* p = reinterpret_cast<__m256i*>(pixels + 4 * i);
    const __m256i a = _mm256_loadu_si256(p);
    const __m256i b = _mm256_loadu_si256(p + 1);
    _mm256_storeu_si256(p, Blend8(a, source, keep));
    _mm256_storeu_si256(p + 1, Blend8(b, source, keep));
  }
  for (; i + 8 <= count; i += 8) {
    __m256i* p = reinterpret_cast<__m256i*>(pixels + 4 * i);
    _mm256_storeu_si256(p, Blend8(_mm256_loadu_si256(p), source, keep));
  }
  // The last one to seven pixels in one vector whose lanes past the end
  // are neither read nor written.
  if (i < count) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), lanes);
    int* p = reinterpret_cast<int*>(pixels + 4 * i);
    _mm256_maskstore_epi32(p, mask, Blend8(_mm256_maskload_epi32(p, mask), source, keep));
    i = count;
  }
  return i;
}

// The same blend sixteen pixels per vector, on processors with AVX-512BW:
// again the SSE2 loop's integer operations lane for lane, and the tail in
// one masked vector.
__attribute__((target("avx512f,avx512bw"))) void BlendSpanAvx512(uint8_t* pixels, int32_t count,
                                                                 const SourcePixel& s) {
  const __m512i source = _mm512_set1_epi32(static_cast<int32_t>(SourceWord(s)));
  const __m512i keep = _mm512_set1_epi16(static_cast<int16_t>(s.keep));
  int32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    uint8_t* p = pixels + 4 * i;
    const __m512i a = _mm512_loadu_si512(p);
    const __m512i b = _mm512_loadu_si512(p + 64);
    _mm512_storeu_si512(p, Blend16(a, source, keep));
    _mm512_storeu_si512(p + 64, Blend16(b, source, keep));
  }
  for (; i + 16 <= count; i += 16) {
    uint8_t* p = pixels + 4 * i;
    _mm512_storeu_si512(p, Blend16(_mm512_loadu_si512(p), source, keep));
  }
  if (i < count) {
    const __mmask16 mask = static_cast<__mmask16>((1u << (count - i)) - 1);
    uint8_t* p = pixels + 4 * i;
    const __m512i d = _mm512_maskz_loadu_epi32(mask, p);
    _mm512_mask_storeu_epi32(p, mask, Blend16(d, source, keep));
  }
}

// Asked once, at load; the feature table is filled first, as static
// initialisation may run before the runtime's own start-up code fills it.
bool DetectAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

const bool kHaveAvx2 = DetectAvx2();

bool DetectAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

const bool kHaveAvx512 = DetectAvx512();
#endif

SpanPath DetectBestSpanPath() {
#if defined(VEXIL_HAVE_AVX2_SPANS)
  if (kHaveAvx512) return SpanPath::kAvx512;
  if (kHaveAvx2) return SpanPath::kAvx2;
#endif
#if defined(__SSE2__)
  return SpanPath::kSse2;
#else
  return SpanPath::kScalar;
#endif
}

SpanPath selectedPath = DetectBestSpanPath();

}  // namespace

const char* SpanPathName(SpanPath path) {
  switch (path) {
    case SpanPath::kScalar:
      return "scalar";
    case SpanPath::kSse2:
      return "sse2";
    case SpanPath::kAvx2:
      return "avx2";
    case SpanPath::kAvx512:
      return "avx512";
  }
  return "unknown";
}

bool SpanPathAvailable(SpanPath path) {
  switch (path) {
    case SpanPath::kScalar:
      return true;
    case SpanPath::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case SpanPath::kAvx2:
#if defined(VEXIL_HAVE_AVX2_SPANS)
      return kHaveAvx2;
#else
      return false;
#endif
    case SpanPath::kAvx512:
#if defined(VEXIL_HAVE_AVX2_SPANS)
      return kHaveAvx512;
#else
      return false;
#endif
  }
  return false;
}

SpanPath BestSpanPath() { return DetectBestSpanPath(); }

bool SelectSpanPath(SpanPath path) {
  if (!SpanPathAvailable(path)) return false;
  selectedPath = path;
  return true;
}

SpanPath SelectedSpanPath() { return selectedPath; }

void BlendSpan(uint8_t* pixels, int32_t count, const SourcePixel& s) {
  if (count <= 0) return;
  if (s.keep == 255) return;  // a transparent source changes nothing
  if (s.keep == 0) {
    StoreSpan(pixels, count, s);
    return;
  }
  int32_t i = 0;
#if defined(VEXIL_HAVE_AVX2_SPANS)
  if (selectedPath == SpanPath::kAvx512) {
    BlendSpanAvx512(pixels, count, s);
    return;
  }
  if (selectedPath == SpanPath::kAvx2) {
    BlendSpanAvx2(pixels, 0, count, s);
    return;
  }
#endif
#if defined(__SSE2__)
  if (selectedPath == SpanPath::kSse2) {
    // Single pixels up to a 16-byte boundary, so that the loads and stores
    // of the long runs never straddle two cache lines.
    while (i < count && (reinterpret_cast<uintptr_t>(pixels + 4 * i) & 15) != 0) {
      BlendPixel(pixels + 4 * i, s);
      ++i;
    }
    i = BlendSpanSse2(pixels, i, count, s);
  }
#endif
  for (; i < count; ++i) BlendPixel(pixels + 4 * i, s);
}

}  // namespace vexil::raster
