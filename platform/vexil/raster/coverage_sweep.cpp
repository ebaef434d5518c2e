// The sweep of the cell rasterizer: band by band, each row is read left to
// right from touched cell to touched cell, with the running cover giving
// every pixel its winding area.
//
// Cell sums are kept modulo 2^32 and read back as signed: exact while a
// pixel's winding area stays below 2^31 (over 16000 windings), and never
// undefined beyond that.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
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

constexpr uint32_t kCoverToArea = 2 * static_cast<uint32_t>(kSubpixels);

// How many rows ahead of the sweep the pixels are requested.
constexpr int32_t kPrefetchRows = 2;

}  // namespace

// The rows of a large image lie pages apart, and a fill usually meets its
// pixels cold: a row's pixels are requested (one request per cache line) a
// few rows before it is swept, from its first to its last touched cell, so
// that memory delivers them while the rows before it are composited. Only
// that extent: the window is the polygon's bounding box, and a slanted
// stroke covers a small part of it, so the whole width would cost memory
// bandwidth for lines never composited.
__attribute__((always_inline)) inline void CellRasterizer::PrefetchRow(
    const uint8_t* line, const RowExtent& extent) const {
  if (extent.first > extent.last) return;
  const uint8_t* begin = line + 4 * static_cast<size_t>(extent.first);
  const uint8_t* end = line + 4 * static_cast<size_t>(extent.last);
  for (const uint8_t* p = begin; p < end; p += 64) __builtin_prefetch(p, 1);
  __builtin_prefetch(end, 1);
}

void CellRasterizer::Composite(EdgeList& edges, uint8_t* origin, int32_t rowBytes,
                               const PremultipliedColor& color) {
  if (edges.empty()) return;
  edges.SortIfSeveralBands();
  CompositeRows(edges, 0, edges.height(), origin, rowBytes, color);
}

void CellRasterizer::CompositeRows(const EdgeList& edges, int32_t firstRow, int32_t endRow,
                                   uint8_t* origin, int32_t rowBytes,
                                   const PremultipliedColor& color, bool prefetch) {
  assert(firstRow >= 0 && endRow <= edges.height());
  if (edges.empty() || firstRow >= endRow) return;
  width_ = edges.width();
  wordsPerRow_ = (width_ + 63) / 64;
  bandRows_ = std::clamp(kBandCells / width_, 1, endRow - firstRow);
  // Zero cells stay zero: growing keeps them so, and every band leaves them so.
  const size_t cellCount = static_cast<size_t>(bandRows_) * static_cast<size_t>(width_);
  if (cells_.size() < cellCount) cells_.resize(cellCount, Cell{0, 0});
  const size_t wordCount = static_cast<size_t>(bandRows_) * static_cast<size_t>(wordsPerRow_);
  if (touched_.size() < wordCount) touched_.resize(wordCount, 0);
  if (extents_.size() < static_cast<size_t>(bandRows_)) {
    extents_.resize(static_cast<size_t>(bandRows_), kEmptyExtent);
  }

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
      for (size_t i = nextEdge; i < list.size(); ++i) {
        if (edges.sorted_ && list[i].y0 >= bandBottom) break;
        WalkEdge(list[i], bandFirstRow_, bandEnd);
      }
    }
    auto lineOf = [&](int32_t row) {
      return origin + static_cast<size_t>(row) * static_cast<size_t>(rowBytes);
    };
    auto extentOf = [&](int32_t row) -> RowExtent& {
      return extents_[static_cast<size_t>(row - bandFirstRow_)];
    };
    for (int32_t row = bandFirstRow_;
         prefetch && row < bandEnd && row < bandFirstRow_ + kPrefetchRows; ++row) {
      PrefetchRow(lineOf(row), extentOf(row));
    }
    for (int32_t row = bandFirstRow_; row < bandEnd; ++row) {
      const size_t r = static_cast<size_t>(row - bandFirstRow_);
      if (prefetch && row + kPrefetchRows < bandEnd) {
        PrefetchRow(lineOf(row + kPrefetchRows), extentOf(row + kPrefetchRows));
      }
      SweepRow(lineOf(row), cells_.data() + r * static_cast<size_t>(width_),
               touched_.data() + r * static_cast<size_t>(wordsPerRow_), extentOf(row), edge, full);
    }
  }
}

// Pixels x .. x + 3 from their cells and the cover left of them, exactly as
// one at a time (a pixel of coverage 0 blends to itself); clears the cells
// and returns the cover left of x + 4.
inline uint32_t CellRasterizer::SweepFour(uint8_t* pixels, Cell* cells, uint32_t cover,
                                          const EdgePixelBlender& edge) {
#if defined(__SSE2__)
  static_assert(sizeof(Cell) == 8);
  __m128i* p = reinterpret_cast<__m128i*>(cells);
  const __m128 low = _mm_castsi128_ps(_mm_loadu_si128(p));       // cover0 area0 cover1 area1
  const __m128 high = _mm_castsi128_ps(_mm_loadu_si128(p + 1));  // cover2 area2 cover3 area3
  _mm_storeu_si128(p, _mm_setzero_si128());
  _mm_storeu_si128(p + 1, _mm_setzero_si128());
  __m128i covers = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i areas = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
  // Running sums, modulo 2^32 as the scalar sweep keeps them.
  covers = _mm_add_epi32(covers, _mm_slli_si128(covers, 4));
  covers = _mm_add_epi32(covers, _mm_slli_si128(covers, 8));
  covers = _mm_add_epi32(covers, _mm_set1_epi32(static_cast<int32_t>(cover)));
  const __m128i winding = _mm_sub_epi32(_mm_slli_epi32(covers, 9), areas);
  static_assert(kCoverToArea == 512);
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
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(covers, _MM_SHUFFLE(3, 3, 3, 3))));
#else
  for (int32_t i = 0; i < 4; ++i) {
    cover += cells[i].cover;
    const uint32_t area = ClampArea(cover * kCoverToArea - cells[i].area);
    cells[i] = Cell{0, 0};
    if (area != 0) edge.Blend(pixels + 4 * i, area);
  }
  return cover;
#endif
}

// From the row's first touched cell to its last, cell by cell: a touched
// cell's pixel takes its coverage from the cell and the cover left of it,
// and the pixels up to the next touched cell are one span under the running
// cover. Where three touched cells or more follow one another (a shallow
// edge), four pixels are done at once; an untouched cell among them is zero,
// so its pixel gets the running cover's coverage, as a span would give it.
// Inlined into the band loop: a blob has a hundred rows or so, each with a
// handful of touched cells, and the call would cost as much as a cell.
__attribute__((always_inline)) inline void CellRasterizer::SweepRow(
    uint8_t* line, Cell* cells, uint64_t* touched, RowExtent& extent, const EdgePixelBlender& edge,
    const SourcePixel& full) {
  if (extent.first > extent.last) return;
  const int32_t firstWord = extent.first >> 6;
  const int32_t lastWord = extent.last >> 6;
  extent = kEmptyExtent;
  uint32_t cover = 0;  // of all cells left of `next`
  int32_t next = 0;    // first pixel not composited yet, and first cell not read
  auto blendRun = [&](int32_t end) {
    if (cover == 0 || end <= next) return;
    const uint32_t area = ClampArea(cover * kCoverToArea);
    if (area == kFullArea) {
      BlendSpan(line + 4 * static_cast<size_t>(next), end - next, full);
    } else {
      BlendSpan(line + 4 * static_cast<size_t>(next), end - next, SourceAt(edge.color(), area));
    }
  };
  for (int32_t word = firstWord; word <= lastWord; ++word) {
    uint64_t bits = touched[word];
    if (bits == 0) continue;
    touched[word] = 0;
    const int32_t base = word * 64;
    // Cells of this word that a group of four already read.
    if (next > base) bits &= next - base >= 64 ? 0 : ~uint64_t{0} << (next - base);
    while (bits != 0) {
      const int32_t bit = std::countr_zero(bits);
      const int32_t x = base + bit;
      assert(x < width_);
      blendRun(x);
      if (((bits >> bit) & 7) == 7 && x + 4 <= width_) {
        cover = SweepFour(line + 4 * static_cast<size_t>(x), cells + x, cover, edge);
        next = x + 4;
        bits &= bit + 4 >= 64 ? 0 : ~uint64_t{0} << (bit + 4);
        continue;
      }
      Cell& cell = cells[x];
      cover += cell.cover;
      const uint32_t area = ClampArea(cover * kCoverToArea - cell.area);
      cell = Cell{0, 0};
      if (area != 0) edge.Blend(line + 4 * static_cast<size_t>(x), area);
      next = x + 1;
      bits &= bits - 1;
    }
  }
  // Edges right of the window were dropped; the cover left over is what
  // they would close, so it runs to the window's right side.
  blendRun(width_);
}

}  // namespace vexil::raster
