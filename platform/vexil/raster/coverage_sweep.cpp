// The sweep of the cell rasterizer: band by band, each row is read left to
// right from written cell to written cell, the running sum of the cells
// giving every pixel its winding area.
//
// Cell sums are kept modulo 2^32 and read back as signed: exact while a
// pixel's winding area stays below 2^31 (over 16000 windings), and never
// undefined beyond that.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "platform/vexil/raster/wide_blend_p.h"
#if defined(VEXIL_HAVE_WIDE_BLENDS)
#define VEXIL_HAVE_WIDE_SWEEP 1
#endif

#include "platform/vexil/raster/cell_rasterizer_p.h"

namespace vexil::raster {

namespace {

// Non-zero winding: coverage = min(1, |winding area|).
uint32_t ClampArea(uint32_t modularArea) {
  int64_t area = static_cast<int32_t>(modularArea);
  if (area < 0) area = -area;
  return area < int64_t{kFullArea} ? static_cast<uint32_t>(area) : kFullArea;
}

// Bit i set where bytes[i] (of sixteen) is not zero.
inline uint32_t NonZeroBytes(const void* bytes) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) & 0xffffu;
#else
  uint32_t bits = 0;
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  for (int i = 0; i < 16; ++i) bits |= (b[i] != 0 ? 1u : 0u) << i;
  return bits;
#endif
}

inline void ClearSixteen(void* bytes) {
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_setzero_si128());
#else
  std::memset(bytes, 0, 16);
#endif
}

// Bit i set where cells[i] (of sixteen) is not zero.
inline uint32_t NonZeroCells(const uint32_t* cells) {
#if defined(__SSE2__)
  const __m128i* p = reinterpret_cast<const __m128i*>(cells);
  const __m128i a = _mm_loadu_si128(p);
  const __m128i b = _mm_loadu_si128(p + 1);
  const __m128i c = _mm_loadu_si128(p + 2);
  const __m128i d = _mm_loadu_si128(p + 3);
  const __m128i zero = _mm_setzero_si128();
  const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, zero)) == 0xffff) return 0;
  auto zeros = [&](__m128i v) {
    return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, zero))));
  };
  return ~(zeros(a) | zeros(b) << 4 | zeros(c) << 8 | zeros(d) << 12) & 0xffffu;
#else
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= (cells[i] != 0 ? 1u : 0u) << i;
  return bits;
#endif
}

// How many rows ahead of the sweep the pixels are requested.
constexpr int32_t kPrefetchRows = 2;

// How many rows ahead of the sweep the vector sweeps request the pixels of
// each written group: an edge moves little from row to row, so the group a
// row writes lies over or near the one written that many rows below. Two
// lines a group (a group of pixels is a line's width, seldom aligned to
// one) and nothing for the runs between groups, which the processor's own
// prefetching streams: on the corpus's polygons at 1024 x 768, where the
// whole extent's requests cost more than they save, these make the fills
// 2-5 % faster, most where polygons are small and their rows short. Not
// on surfaces narrower than kEdgePrefetchRowBytes: a thumbnail's pixels
// stay in cache from fill to fill, and its polygons are a few rows high.
constexpr int32_t kEdgePrefetchRows = 4;
constexpr int32_t kEdgePrefetchRowBytes = 2048;

// The pixels of a row from its first marked group to its last; see
// CellRasterizer::PrefetchRow.
__attribute__((always_inline)) inline void PrefetchMarked(const uint8_t* line, const void* rowMarks,
                                                          int32_t markStride, int32_t width) {
  const uint8_t* marks = static_cast<const uint8_t*>(rowMarks);
  int32_t first = -1, last = -1;
  for (int32_t block = 0; block < markStride; block += 16) {
    const uint32_t bits = NonZeroBytes(marks + block);
    if (bits == 0) continue;
    if (first < 0) first = block + std::countr_zero(bits);
    last = block + 31 - std::countl_zero(bits);
  }
  if (first < 0) return;
  const uint8_t* begin = line + 4 * (static_cast<size_t>(first) << 4);
  const uint8_t* end = line + 4 * static_cast<size_t>(std::min((last << 4) + 15, width - 1));
  if (begin > end) return;
  for (const uint8_t* p = begin; p < end; p += 64) __builtin_prefetch(p, 1);
  __builtin_prefetch(end, 1);
}

// A band's rows for the vector sweeps: row r's pixels at line + r *
// rowBytes, its cells at cells + r * stride, its marks at marks + r *
// markStride; rows 0 .. kPrefetchRows - 1 already requested when `prefetch`.
struct BandSweep {
  uint8_t* line;
  int32_t rowBytes;
  uint32_t* cells;
  int32_t stride;
  uint8_t* marks;
  int32_t markStride;
  int32_t rows;
  int32_t width;
  bool prefetch;

  struct Row {
    uint8_t* line;
    uint32_t* cells;
    uint8_t* marks;
  };
  Row At(int32_t r) const {
    const size_t at = static_cast<size_t>(r);
    return Row{line + at * static_cast<size_t>(rowBytes), cells + at * static_cast<size_t>(stride),
               marks + at * static_cast<size_t>(markStride)};
  }
  // Bytes from row r's pixels to those kEdgePrefetchRows below it, or 0
  // where that row is not in the band or the rows are short.
  ptrdiff_t EdgePrefetchDistance(int32_t r) const {
    if (rowBytes < kEdgePrefetchRowBytes || r + kEdgePrefetchRows >= rows) return 0;
    return ptrdiff_t{kEdgePrefetchRows} * rowBytes;
  }
  // Requests the pixels of the row kPrefetchRows below row r.
  void PrefetchBelow(int32_t r) const {
    if (!prefetch || r + kPrefetchRows >= rows) return;
    const Row ahead = At(r + kPrefetchRows);
    PrefetchMarked(ahead.line, ahead.marks, markStride, width);
  }
};

#if defined(VEXIL_HAVE_WIDE_SWEEP)
// Requests the two lines of sixteen pixels at `pixels` + `below` (none for
// a `below` of 0): the group under a written one kEdgePrefetchRows rows
// further down.
__attribute__((always_inline)) inline void EdgeLinesBelow(const uint8_t* pixels, ptrdiff_t below) {
  if (below == 0) return;
  __builtin_prefetch(pixels + below, 1);
  __builtin_prefetch(pixels + below + 63, 1);
}

// The compiler's AVX-512 and AVX2 shift and align intrinsics start from an undefined
// vector that every lane then overwrites, which it takes for a read of an
// uninitialised value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The source bytes of one channel P at coverage c, (P c + 65536) >> 17, in
// 16-bit lanes: with H = floor(P c / 65536), that is (H + 1) >> 1, since the
// fraction that H drops, below 1 / 2 once halved, never carries a half up
// to a whole. And with c = c_lo + 65536 c_hi (c below 2^17, c_hi 0 or 1),
// H = floor(P c_lo / 65536) + P c_hi: a high-half multiply and, where c_hi
// is set, an add. Coverage kFullArea is taken as kFullArea - 1, which gives
// every channel the same byte: P (2^17 - 1) + 65536 lies between P 2^17
// and (P + 1) 2^17 for every P <= 255, as P 2^17 + 65536 does.
constexpr uint32_t kWideFullArea = kFullArea - 1;

// What BlendSixteen needs of a colour, made once per band.
struct SixteenColor {
  __m512i channels;  // 16-bit lanes A R G B, four times per 128 bits
  __m512i lowOf01, highOf01;  // pshufb: c_lo, c_hi of pixels 0, 1 of four to each channel's lane
  __m512i lowOf23, highOf23;  // likewise pixels 2, 3
  __m512i alphaWords;  // pshufb: each pixel's A to its four lanes
};

// A pshufb control that gives, in each 128 bits, the 16-bit word at byte b0
// to lanes 0-3 and the one at byte b1 to lanes 4-7.
__attribute__((target("avx512f,avx512bw"))) inline __m512i WordsOf(int b0, int b1) {
  auto four = [](int b) {
    const uint64_t word = static_cast<uint64_t>(b) | static_cast<uint64_t>(b + 1) << 8;
    return static_cast<int64_t>(word * 0x0001000100010001u);
  };
  return _mm512_set4_epi64(four(b1), four(b0), four(b1), four(b0));
}

__attribute__((target("avx512f,avx512bw"))) inline SixteenColor SixteenColorOf(
    const PremultipliedColor& color) {
  SixteenColor k;
  k.channels = _mm512_set1_epi64(static_cast<int64_t>(
      uint64_t{color.a} | uint64_t{color.r} << 16 | uint64_t{color.g} << 32 | uint64_t{color.b} << 48));
  k.lowOf01 = WordsOf(0, 4);
  k.highOf01 = WordsOf(2, 6);  // c_hi and the zero byte above it
  k.lowOf23 = WordsOf(8, 12);
  k.highOf23 = WordsOf(10, 14);
  k.alphaWords = WordsOf(0, 8);
  return k;
}

// Two of each four pixels of BlendSixteen, as 16-bit lanes A R G B: `d`
// their destination bytes, `low` and `high` the controls that take their
// coverage's c_lo and c_hi to their lanes.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i BlendPixelPairs(
    __m512i d, __m512i coverage, __m512i low, __m512i high, const SixteenColor& k) {
  const __m512i cHigh = _mm512_shuffle_epi8(coverage, high);
  __m512i h = _mm512_mulhi_epu16(k.channels, _mm512_shuffle_epi8(coverage, low));
  h = _mm512_mask_add_epi16(h, _mm512_test_epi16_mask(cHigh, cHigh), h, k.channels);
  const __m512i source = _mm512_avg_epu16(h, _mm512_setzero_si512());
  const __m512i keep =
      _mm512_sub_epi16(_mm512_set1_epi16(255), _mm512_shuffle_epi8(source, k.alphaWords));
  const __m512i kept = _mm512_add_epi16(_mm512_mullo_epi16(d, keep), _mm512_set1_epi16(128));
  return _mm512_add_epi16(_mm512_mulhi_epu16(kept, _mm512_set1_epi16(257)), source);
}

// Sixteen neighbouring pixels, each at its own coverage (32-bit lanes, each
// 0..kWideFullArea), lanes outside `lanes` neither read nor written: lane
// for lane the bytes of EdgePixelBlender::Blend (the source by the 16-bit
// form above, the destination's share rounded as the span blends do, the
// same value; see span_compositor.cpp).
__attribute__((target("avx512f,avx512bw"))) inline void BlendSixteen(uint8_t* pixels,
                                                                    __m512i coverage,
                                                                    __mmask16 lanes,
                                                                    const SixteenColor& k) {
  const __m512i d = _mm512_maskz_loadu_epi32(lanes, pixels);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i low = BlendPixelPairs(_mm512_unpacklo_epi8(d, zero), coverage, k.lowOf01, k.highOf01, k);
  const __m512i high = BlendPixelPairs(_mm512_unpackhi_epi8(d, zero), coverage, k.lowOf23, k.highOf23, k);
  _mm512_mask_storeu_epi32(pixels, lanes, _mm512_packus_epi16(low, high));
}

// Runs at least this long go to the span blends, whose loops (two vectors
// a step, masks only for the last) are faster on long runs than a call is
// on short ones.
constexpr int32_t kLongRun = 64;

// Pixels [from, to) of a row `width` pixels wide under one source pixel,
// sixteen at a time: from is a multiple of sixteen, and the last vector
// stops at the width. The span blends' operations (BlendSpan).
__attribute__((target("avx512f,avx512bw"))) inline void BlendRunAvx512(uint8_t* line, int32_t from,
                                                                      int32_t to, int32_t width,
                                                                      const SourcePixel& s) {
  if (s.keep == 255) return;
  to = std::min(to, width);
  if (to - from >= kLongRun) {
    BlendSpan(line + 4 * static_cast<size_t>(from), to - from, s);
    return;
  }
  uint32_t word;
  std::memcpy(&word, s.bytes, 4);
  const __m512i source = _mm512_set1_epi32(static_cast<int32_t>(word));
  const __m512i keep = _mm512_set1_epi16(static_cast<int16_t>(s.keep));
  for (int32_t x = from; x < to; x += 16) {
    const __mmask16 lanes =
        to - x >= 16 ? __mmask16{0xffff} : static_cast<__mmask16>((1u << (to - x)) - 1);
    uint8_t* p = line + 4 * static_cast<size_t>(x);
    if (s.keep == 0) {
      _mm512_mask_storeu_epi32(p, lanes, source);
      continue;
    }
    _mm512_mask_storeu_epi32(p, lanes, Blend16(_mm512_maskz_loadu_epi32(lanes, p), source, keep));
  }
}

// SweepRow on processors with AVX-512BW: every marked group of sixteen
// cells in one vector, its running sums by four shifted adds and its sixteen
// pixels blended at once (pixels left of an edge at coverage 0, which blends
// to itself); the runs between marked groups, whole groups too, are blended
// in place, sixteen pixels at a time. The same coverage
// for every pixel as the cell-by-cell sweep, so the same bytes. `below`:
// see EdgeLinesBelow.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void SweepRowAvx512(
    uint8_t* line, uint32_t* cells, void* rowMarks, int32_t markStride, int32_t width,
    const PremultipliedColor& color, const SourcePixel& full, const SixteenColor& k,
    ptrdiff_t below) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i fullArea = _mm512_set1_epi32(static_cast<int32_t>(kWideFullArea));
  const __m512i lastLane = _mm512_set1_epi32(15);
  uint8_t* marks = static_cast<uint8_t*>(rowMarks);
  // The sum of all cells left of `next` in every lane: the next group's
  // sums start from it without a trip through a general register.
  // `sum` is the same in a general register, for the runs.
  __m512i carry = zero;
  uint32_t sum = 0;
  int32_t next = 0;  // first pixel not composited yet
  auto blendRun = [&](int32_t end) {
    if (sum == 0 || end <= next) return;
    const uint32_t area = ClampArea(sum);
    BlendRunAvx512(line, next, end, width, area == kFullArea ? full : SourceAt(color, area));
  };
  for (int32_t block = 0; block < markStride; block += 16) {
    uint32_t marked = NonZeroBytes(marks + block);
    if (marked == 0) continue;
    ClearSixteen(marks + block);
    do {
      const int32_t base = (block + std::countr_zero(marked)) << 4;
      marked &= marked - 1;
      blendRun(base);
      uint32_t* group = cells + base;
      __m512i winding = _mm512_loadu_si512(group);
      _mm512_storeu_si512(group, zero);
      winding = _mm512_add_epi32(winding, _mm512_alignr_epi32(winding, zero, 15));
      winding = _mm512_add_epi32(winding, _mm512_alignr_epi32(winding, zero, 14));
      winding = _mm512_add_epi32(winding, _mm512_alignr_epi32(winding, zero, 12));
      winding = _mm512_add_epi32(winding, _mm512_alignr_epi32(winding, zero, 8));
      winding = _mm512_add_epi32(winding, carry);
      carry = _mm512_permutexvar_epi32(lastLane, winding);
      sum = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(carry)));
      next = base + 16;
      if (base >= width) continue;
      const __mmask16 lanes =
          width - base >= 16 ? __mmask16{0xffff} : static_cast<__mmask16>((1u << (width - base)) - 1);
      // |w| clamped; the lowest w reads as 2^31, unsigned.
      const __m512i coverage = _mm512_min_epu32(_mm512_abs_epi32(winding), fullArea);
      EdgeLinesBelow(line + 4 * static_cast<size_t>(base), below);
      BlendSixteen(line + 4 * static_cast<size_t>(base), coverage, lanes, k);
    } while (marked != 0);
  }
  blendRun(width);
}

// The same on processors with AVX2 (no AVX-512): eight pixels per vector,
// two vectors per group, the same operations lane for lane.
// Lanes 0 .. count - 1 set (count may be 8 or more, or 0 or less).
__attribute__((target("avx2"))) inline __m256i FirstLanes(int32_t count) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// `count` pixels from `pixels`, eight or fewer: masked loads and stores
// (slow on some processors) only for fewer than eight.
__attribute__((target("avx2"))) inline __m256i LoadEight(const uint8_t* pixels, int32_t count) {
  if (count >= 8) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
  return _mm256_maskload_epi32(reinterpret_cast<const int*>(pixels), FirstLanes(count));
}

__attribute__((target("avx2"))) inline void StoreEight(uint8_t* pixels, int32_t count, __m256i v) {
  if (count >= 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), v);
  } else {
    _mm256_maskstore_epi32(reinterpret_cast<int*>(pixels), FirstLanes(count), v);
  }
}

__attribute__((target("avx2"))) inline void BlendEight(uint8_t* pixels, __m256i coverage,
                                                      int32_t count, const __m256i pairs[4]) {
  const __m256i halves =
      _mm256_or_si256(_mm256_srli_epi32(coverage, 7),
                      _mm256_slli_epi32(_mm256_and_si256(coverage, _mm256_set1_epi32(127)), 16));
  const __m256i round = _mm256_set1_epi32(65536);
#define VEXIL_SOURCE(channel) \
  _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs[channel], halves), round), 17)
  const __m256i sourceA = VEXIL_SOURCE(0);
  const __m256i bytes = _mm256_or_si256(
      _mm256_or_si256(sourceA, _mm256_slli_epi32(VEXIL_SOURCE(1), 8)),
      _mm256_or_si256(_mm256_slli_epi32(VEXIL_SOURCE(2), 16), _mm256_slli_epi32(VEXIL_SOURCE(3), 24)));
#undef VEXIL_SOURCE
  const __m256i keep = _mm256_sub_epi32(_mm256_set1_epi32(255), sourceA);
  const __m256i keepPairs = _mm256_or_si256(keep, _mm256_slli_epi32(keep, 16));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i half = _mm256_set1_epi16(128);
  const __m256i by257 = _mm256_set1_epi16(257);
  const __m256i d = LoadEight(pixels, count);
  __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero),
                                  _mm256_unpacklo_epi32(keepPairs, keepPairs));
  __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero),
                                  _mm256_unpackhi_epi32(keepPairs, keepPairs));
  lo = _mm256_mulhi_epu16(_mm256_add_epi16(lo, half), by257);
  hi = _mm256_mulhi_epu16(_mm256_add_epi16(hi, half), by257);
  StoreEight(pixels, count, _mm256_add_epi8(_mm256_packus_epi16(lo, hi), bytes));
}

__attribute__((target("avx2"))) inline void BlendRunAvx2(uint8_t* line, int32_t from, int32_t to,
                                                        int32_t width, const SourcePixel& s) {
  if (s.keep == 255) return;
  to = std::min(to, width);
  if (to - from >= kLongRun) {
    BlendSpan(line + 4 * static_cast<size_t>(from), to - from, s);
    return;
  }
  uint32_t word;
  std::memcpy(&word, s.bytes, 4);
  const __m256i source = _mm256_set1_epi32(static_cast<int32_t>(word));
  const __m256i keep = _mm256_set1_epi16(static_cast<int16_t>(s.keep));
  for (int32_t x = from; x < to; x += 8) {
    uint8_t* p = line + 4 * static_cast<size_t>(x);
    if (s.keep == 0) {
      StoreEight(p, to - x, source);
      continue;
    }
    StoreEight(p, to - x, Blend8(LoadEight(p, to - x), source, keep));
  }
}

// Running sums of eight cells after `carry` (all lanes the same).
__attribute__((target("avx2"))) inline __m256i RunningSums(__m256i w, __m256i carry) {
  w = _mm256_add_epi32(w, _mm256_slli_si256(w, 4));
  w = _mm256_add_epi32(w, _mm256_slli_si256(w, 8));
  // The low half's total into every lane of the high half.
  const __m256i low = _mm256_permute2x128_si256(w, w, 0x08);
  w = _mm256_add_epi32(w, _mm256_shuffle_epi32(low, _MM_SHUFFLE(3, 3, 3, 3)));
  return _mm256_add_epi32(w, carry);
}

__attribute__((target("avx2"), always_inline)) inline void SweepRowAvx2(
    uint8_t* line, uint32_t* cells, void* rowMarks, int32_t markStride, int32_t width,
    const PremultipliedColor& color, const SourcePixel& full, const __m256i pairs[4],
    ptrdiff_t below) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i fullArea = _mm256_set1_epi32(static_cast<int32_t>(kFullArea));
  const __m256i lastLane = _mm256_set1_epi32(7);
  uint8_t* marks = static_cast<uint8_t*>(rowMarks);
  uint32_t sum = 0;  // of all cells left of `next`
  int32_t next = 0;  // first pixel not composited yet
  auto blendRun = [&](int32_t end) {
    if (sum == 0 || end <= next) return;
    const uint32_t area = ClampArea(sum);
    BlendRunAvx2(line, next, end, width, area == kFullArea ? full : SourceAt(color, area));
  };
  for (int32_t block = 0; block < markStride; block += 16) {
    uint32_t marked = NonZeroBytes(marks + block);
    if (marked == 0) continue;
    ClearSixteen(marks + block);
    do {
      const int32_t base = (block + std::countr_zero(marked)) << 4;
      marked &= marked - 1;
      blendRun(base);
      __m256i* group = reinterpret_cast<__m256i*>(cells + base);
      const __m256i low = RunningSums(_mm256_loadu_si256(group), _mm256_set1_epi32(static_cast<int32_t>(sum)));
      const __m256i high = RunningSums(_mm256_loadu_si256(group + 1), _mm256_permutevar8x32_epi32(low, lastLane));
      _mm256_storeu_si256(group, zero);
      _mm256_storeu_si256(group + 1, zero);
      sum = static_cast<uint32_t>(_mm256_extract_epi32(high, 7));
      next = base + 16;
      if (base >= width) continue;
      EdgeLinesBelow(line + 4 * static_cast<size_t>(base), below);
      // |w| clamped to kFullArea; the lowest w reads as 2^31, unsigned.
      BlendEight(line + 4 * static_cast<size_t>(base),
                 _mm256_min_epu32(_mm256_abs_epi32(low), fullArea), width - base, pairs);
      if (base + 8 < width) {
        BlendEight(line + 4 * static_cast<size_t>(base + 8),
                   _mm256_min_epu32(_mm256_abs_epi32(high), fullArea), width - base - 8, pairs);
      }
    } while (marked != 0);
  }
  blendRun(width);
}

// The rows of a band through SweepRowAvx512, each one's pixels requested
// kPrefetchRows rows before it.
__attribute__((target("avx512f,avx512bw"))) void SweepBandAvx512(const BandSweep& band,
                                                                const PremultipliedColor& color,
                                                                const SourcePixel& full) {
  const SixteenColor k = SixteenColorOf(color);
  for (int32_t r = 0; r < band.rows; ++r) {
    band.PrefetchBelow(r);
    const BandSweep::Row row = band.At(r);
    SweepRowAvx512(row.line, row.cells, row.marks, band.markStride, band.width, color, full, k,
                   band.EdgePrefetchDistance(r));
  }
}

// The rows of a band through SweepRowAvx2, likewise.
__attribute__((target("avx2"))) void SweepBandAvx2(const BandSweep& band,
                                                  const PremultipliedColor& color,
                                                  const SourcePixel& full) {
  auto pair = [](uint32_t p) { return static_cast<int32_t>((p * 128) | (p << 16)); };
  const __m256i pairs[4] = {_mm256_set1_epi32(pair(color.a)), _mm256_set1_epi32(pair(color.r)),
                            _mm256_set1_epi32(pair(color.g)), _mm256_set1_epi32(pair(color.b))};
  for (int32_t r = 0; r < band.rows; ++r) {
    band.PrefetchBelow(r);
    const BandSweep::Row row = band.At(r);
    SweepRowAvx2(row.line, row.cells, row.marks, band.markStride, band.width, color, full, pairs,
                 band.EdgePrefetchDistance(r));
  }
}
#pragma GCC diagnostic pop
#endif

}  // namespace

// The rows of a large image lie pages apart, and a fill usually meets its
// pixels cold: a row's pixels are requested (one request per cache line) a
// few rows before it is swept, from its first to its last written cell, so
// that memory delivers them while the rows before it are composited. Only
// that extent: the window is the polygon's bounding box, and a slanted
// stroke covers a small part of it, so the whole width would cost memory
// bandwidth for lines never composited.
__attribute__((always_inline)) inline void CellRasterizer::PrefetchRow(
    const uint8_t* line, const Mark* marks) const {
  PrefetchMarked(line, marks, markStride_, width_);
}

void CellRasterizer::Composite(EdgeList& edges, uint8_t* origin, int32_t rowBytes,
                               const PremultipliedColor& color, bool prefetch) {
  if (edges.empty()) return;
  edges.SortIfSeveralBands();
  CompositeRows(edges, 0, edges.height(), origin, rowBytes, color, prefetch);
}

void CellRasterizer::CompositeRows(const EdgeList& edges, int32_t firstRow, int32_t endRow,
                                   uint8_t* origin, int32_t rowBytes,
                                   const PremultipliedColor& color, bool prefetch) {
  assert(firstRow >= 0 && endRow <= edges.height());
  if (edges.empty() || firstRow >= endRow) return;
  width_ = edges.width();
  stride_ = RowStride(width_);
  bandRows_ = std::min(BandRows(width_), endRow - firstRow);
  // Zero cells stay zero: growing keeps them so, and every band leaves them
  // so. The cells start on a 64-byte boundary, so that each group of
  // sixteen (strides are whole groups) is one cache line for the sweep's
  // loads and stores rather than parts of two: 1-3 % on the fills of a
  // 1024 x 768 painting.
  constexpr size_t kLineCells = 64 / sizeof(uint32_t);
  const size_t cellCount = static_cast<size_t>(bandRows_) * static_cast<size_t>(stride_);
  if (cells_.size() < cellCount + kLineCells - 1) cells_.resize(cellCount + kLineCells - 1, 0);
  const uintptr_t cellsAt = reinterpret_cast<uintptr_t>(cells_.data());
  cellBase_ = cells_.data() + (64 - cellsAt % 64) % 64 / sizeof(uint32_t);
  markStride_ = ((stride_ >> kGroupBits) + 15) & ~15;
  const size_t markCount = static_cast<size_t>(bandRows_) * static_cast<size_t>(markStride_);
  if (marks_.size() < markCount) marks_.resize(markCount, Mark::kClear);

  // Each band walks only the edges that reach it. Sorted by their top, the
  // edges enter the active list as the bands come down to them and leave it
  // once the bands have passed them; unsorted (one band), all are walked.
  const std::vector<Edge>& list = edges.edges_;
  const bool severalBands = bandRows_ < endRow - firstRow;
  assert(edges.sorted_ || !severalBands);
  active_.clear();
  size_t nextEdge = 0;
  if (edges.tallest_ >= 0 && firstRow > 0) {
    // Sorted: edges whose top lies a tallest edge or more above the range
    // end above it.
    const int64_t top = int64_t{firstRow} << kSubpixelBits;
    nextEdge = static_cast<size_t>(
        std::partition_point(list.begin(), list.end(),
                             [&](const Edge& e) { return e.y0 + edges.tallest_ <= top; }) -
        list.begin());
  }
  const SourcePixel full = SourceAt(color, kFullArea);
  const EdgePixelBlender edge(color);
#if defined(VEXIL_HAVE_WIDE_SWEEP)
  // The sweep follows the span blends' path, so that the tests that try
  // every path try both sweeps.
  const SpanPath wide = SelectedSpanPath();
#endif
  for (bandFirstRow_ = firstRow; bandFirstRow_ < endRow; bandFirstRow_ += bandRows_) {
    const int32_t bandEnd = std::min(endRow, bandFirstRow_ + bandRows_);
    const int64_t bandTop = int64_t{bandFirstRow_} << kSubpixelBits;
    const int64_t bandBottom = int64_t{bandEnd} << kSubpixelBits;
    if (severalBands) {
      std::erase_if(active_, [&](size_t i) { return list[i].y1 <= bandTop; });
      for (; nextEdge < list.size() && list[nextEdge].y0 < bandBottom; ++nextEdge) {
        if (list[nextEdge].y1 > bandTop) active_.push_back(nextEdge);
      }
      for (size_t i : active_) WalkEdge(list[i], bandFirstRow_, bandEnd);
    } else {
      WalkEdges(list.data() + nextEdge, list.size() - nextEdge, bandFirstRow_, bandEnd,
                edges.sorted_);
    }
    auto lineOf = [&](int32_t row) {
      return origin + static_cast<size_t>(row) * static_cast<size_t>(rowBytes);
    };
    auto marksOf = [&](int32_t row) {
      return marks_.data() + static_cast<size_t>(row - bandFirstRow_) * static_cast<size_t>(markStride_);
    };
    for (int32_t row = bandFirstRow_;
         prefetch && row < bandEnd && row < bandFirstRow_ + kPrefetchRows; ++row) {
      PrefetchRow(lineOf(row), marksOf(row));
    }
#if defined(VEXIL_HAVE_WIDE_SWEEP)
    if (wide == SpanPath::kAvx512 || wide == SpanPath::kAvx2) {
      const BandSweep band{lineOf(bandFirstRow_), rowBytes, cellBase_, stride_,
                           reinterpret_cast<uint8_t*>(marks_.data()), markStride_,
                           bandEnd - bandFirstRow_, width_, prefetch};
      if (wide == SpanPath::kAvx512) {
        SweepBandAvx512(band, color, full);
      } else {
        SweepBandAvx2(band, color, full);
      }
      continue;
    }
#endif
    for (int32_t row = bandFirstRow_; row < bandEnd; ++row) {
      const size_t r = static_cast<size_t>(row - bandFirstRow_);
      if (prefetch && row + kPrefetchRows < bandEnd) {
        PrefetchRow(lineOf(row + kPrefetchRows), marksOf(row + kPrefetchRows));
      }
      SweepRow(lineOf(row), cellBase_ + r * static_cast<size_t>(stride_), marksOf(row), edge,
               full);
    }
  }
}

// Pixels x .. x + 3 from their cells and the sum of the cells left of them,
// exactly as one at a time (a pixel of coverage 0 blends to itself); clears
// the cells and returns the sum up to x + 3.
inline uint32_t CellRasterizer::SweepFour(uint8_t* pixels, uint32_t* cells, uint32_t sum,
                                          const EdgePixelBlender& edge) {
#if defined(__SSE2__)
  __m128i* p = reinterpret_cast<__m128i*>(cells);
  __m128i winding = _mm_loadu_si128(p);
  _mm_storeu_si128(p, _mm_setzero_si128());
  // Running sums, modulo 2^32 as the scalar sweep keeps them.
  winding = _mm_add_epi32(winding, _mm_slli_si128(winding, 4));
  winding = _mm_add_epi32(winding, _mm_slli_si128(winding, 8));
  winding = _mm_add_epi32(winding, _mm_set1_epi32(static_cast<int32_t>(sum)));
  // ClampArea four at a time: |w| (2^31 for the lowest w, read as unsigned),
  // then the unsigned minimum with kFullArea by a biased signed compare.
  const __m128i sign = _mm_srai_epi32(winding, 31);
  const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(winding, sign), sign);
  const __m128i bias = _mm_set1_epi32(INT32_MIN);
  const __m128i fullArea = _mm_set1_epi32(static_cast<int32_t>(kFullArea));
  const __m128i over = _mm_cmpgt_epi32(_mm_xor_si128(magnitude, bias), _mm_xor_si128(fullArea, bias));
  const __m128i coverage =
      _mm_or_si128(_mm_andnot_si128(over, magnitude), _mm_and_si128(over, fullArea));
  edge.BlendFour(pixels, coverage);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(winding, _MM_SHUFFLE(3, 3, 3, 3))));
#else
  for (int32_t i = 0; i < 4; ++i) {
    sum += cells[i];
    cells[i] = 0;
    const uint32_t area = ClampArea(sum);
    if (area != 0) edge.Blend(pixels + 4 * i, area);
  }
  return sum;
#endif
}

// From the row's first marked group to its last, four cells at a time: the
// pixels of four cells of which one or more is written take their coverage
// from the running sum, four at once; the pixels between such fours are one
// span under the sum. Cells at and right of the window's width (a vertical
// piece on its right side) are read and cleared but composite nothing.
// Inlined into the band loop: a blob has a hundred rows or so, each with a
// handful of written cells, and the call would cost as much as a cell.
__attribute__((always_inline)) inline void CellRasterizer::SweepRow(
    uint8_t* line, uint32_t* cells, Mark* marks, const EdgePixelBlender& edge,
    const SourcePixel& full) {
  uint32_t sum = 0;  // of all cells left of `next`
  int32_t next = 0;  // first pixel not composited yet, and first cell not read
  auto blendRun = [&](int32_t end) {
    end = std::min(end, width_);
    if (sum == 0 || end <= next) return;
    const uint32_t area = ClampArea(sum);
    if (area == kFullArea) {
      BlendSpan(line + 4 * static_cast<size_t>(next), end - next, full);
    } else {
      BlendSpan(line + 4 * static_cast<size_t>(next), end - next, SourceAt(edge.color(), area));
    }
  };
  for (int32_t block = 0; block < markStride_; block += 16) {
    uint32_t marked = NonZeroBytes(marks + block);
    if (marked == 0) continue;
    ClearSixteen(marks + block);
    do {
      const int32_t base = (block + std::countr_zero(marked)) << kGroupBits;
      marked &= marked - 1;
      uint32_t bits = NonZeroCells(cells + base);
      while (bits != 0) {
        const int32_t quad = std::countr_zero(bits) & ~3;
        bits &= ~(uint32_t{15} << quad);
        const int32_t x = base + quad;
        blendRun(x);
        next = x + 4;
        if (x + 4 <= width_) {
          sum = SweepFour(line + 4 * static_cast<size_t>(x), cells + x, sum, edge);
          continue;
        }
        for (int32_t i = x; i < x + 4; ++i) {
          sum += cells[i];
          cells[i] = 0;
          const uint32_t area = ClampArea(sum);
          if (i < width_ && area != 0) edge.Blend(line + 4 * static_cast<size_t>(i), area);
        }
      }
    } while (marked != 0);
  }
  // Edges right of the window were dropped; the sum left over is what they
  // would close, so it runs to the window's right side.
  blendRun(width_);
}

}  // namespace vexil::raster
