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
void CellRasterizer::PrefetchRow(const uint8_t* line, const uint64_t* touched) const {
  int32_t first = 0;
  while (first < wordsPerRow_ && touched[first] == 0) ++first;
  if (first == wordsPerRow_) return;
  int32_t last = wordsPerRow_ - 1;
  while (touched[last] == 0) --last;
  const int32_t begin = first * 64 + std::countr_zero(touched[first]);
  const int32_t end = last * 64 + 64 - std::countl_zero(touched[last]);
  for (int32_t x = begin & ~15; x < end; x += 16) {
    __builtin_prefetch(line + 4 * static_cast<size_t>(x), 1);
  }
  __builtin_prefetch(line + 4 * static_cast<size_t>(end - 1), 1);
}

void CellRasterizer::Composite(EdgeList& edges, uint8_t* origin, int32_t rowBytes,
                               const PremultipliedColor& color) {
  if (edges.empty()) return;
  if (kBandCells / edges.width() < edges.height()) edges.SortByTop();
  CompositeRows(edges, 0, edges.height(), origin, rowBytes, color);
}

void CellRasterizer::CompositeRows(const EdgeList& edges, int32_t firstRow, int32_t endRow,
                                   uint8_t* origin, int32_t rowBytes,
                                   const PremultipliedColor& color) {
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

  // Each band walks only the edges that reach it. Sorted by their top, the
  // edges enter the active list as the bands come down to them and leave it
  // once the bands have passed them; unsorted (one band), all are walked.
  const std::vector<Edge>& list = edges.edges_;
  const bool severalBands = bandRows_ < endRow - firstRow;
  assert(edges.sorted_ || !severalBands);
  active_.clear();
  size_t nextEdge = 0;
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
      for (const Edge& e : list) {
        if (edges.sorted_ && e.y0 >= bandBottom) break;
        WalkEdge(e, bandFirstRow_, bandEnd);
      }
    }
    auto lineOf = [&](int32_t row) {
      return origin + static_cast<size_t>(row) * static_cast<size_t>(rowBytes);
    };
    auto touchedOf = [&](int32_t row) {
      return touched_.data() +
             static_cast<size_t>(row - bandFirstRow_) * static_cast<size_t>(wordsPerRow_);
    };
    for (int32_t row = bandFirstRow_; row < bandEnd && row < bandFirstRow_ + kPrefetchRows;
         ++row) {
      PrefetchRow(lineOf(row), touchedOf(row));
    }
    for (int32_t row = bandFirstRow_; row < bandEnd; ++row) {
      const size_t r = static_cast<size_t>(row - bandFirstRow_);
      if (row + kPrefetchRows < bandEnd) {
        PrefetchRow(lineOf(row + kPrefetchRows), touchedOf(row + kPrefetchRows));
      }
      SweepRow(lineOf(row), cells_.data() + r * static_cast<size_t>(width_),
               touched_.data() + r * static_cast<size_t>(wordsPerRow_), edge, full);
    }
  }
}

void CellRasterizer::SweepRow(uint8_t* line, Cell* cells, uint64_t* touched,
                              const EdgePixelBlender& edge, const SourcePixel& full) {
  uint32_t cover = 0;  // of all cells left of the current one
  int32_t next = 0;    // first pixel not composited yet
  auto blendRun = [&](int32_t end) {
    if (cover == 0 || end <= next) return;
    const uint32_t area = ClampArea(cover * kCoverToArea);
    BlendSpan(line + 4 * static_cast<size_t>(next), end - next,
              area == kFullArea ? full : SourceAt(edge.color(), area));
  };
  for (int32_t word = 0; word < wordsPerRow_; ++word) {
    uint64_t bits = touched[word];
    if (bits == 0) continue;
    touched[word] = 0;
    do {
      const int32_t x = word * 64 + std::countr_zero(bits);
      bits &= bits - 1;
      assert(x < width_);
      blendRun(x);
      Cell& cell = cells[x];
      cover += cell.cover;
      const uint32_t area = ClampArea(cover * kCoverToArea - cell.area);
      cell = Cell{0, 0};
      if (area != 0) edge.Blend(line + 4 * static_cast<size_t>(x), area);
      next = x + 1;
    } while (bits != 0);
  }
  // Edges right of the window were dropped; the cover left over is what
  // they would close, so it runs to the window's right side.
  blendRun(width_);
}

}  // namespace vexil::raster
