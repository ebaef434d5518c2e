// The sweep of the cell rasterizer: cells grouped by row (a counting sort,
// linear in cells plus rows), sorted by x within the row, then read left to
// right with the running cover to give each pixel its winding area.
#include <algorithm>
#include <cassert>

#include "platform/vexil/raster/cell_rasterizer_p.h"

namespace vexil::raster {

namespace {

// Non-zero winding: coverage = min(1, |winding area|).
uint32_t ClampArea(int64_t area) {
  if (area < 0) area = -area;
  return area < int64_t{kFullArea} ? static_cast<uint32_t>(area) : kFullArea;
}

// Rows hold a handful of cells for most polygons; insertion sort beats a
// general sort there, and a long row (a wide, flat edge) gets std::sort.
template <typename Cell>
void SortRowByX(Cell* begin, Cell* end) {
  if (end - begin > 24) {
    std::sort(begin, end, [](const Cell& l, const Cell& r) { return l.x < r.x; });
    return;
  }
  for (Cell* i = begin + 1; i < end; ++i) {
    const Cell c = *i;
    Cell* j = i;
    for (; j > begin && (j - 1)->x > c.x; --j) *j = *(j - 1);
    *j = c;
  }
}

}  // namespace

void CellRasterizer::SortCellsByRow() {
  rowEnd_.assign(static_cast<size_t>(height_) + 1, 0);
  for (const Cell& c : cells_) ++rowEnd_[static_cast<size_t>(c.y) + 1];
  for (int32_t row = 0; row < height_; ++row) rowEnd_[row + 1] += rowEnd_[row];
  // rowEnd_[row] now holds where the row starts; placing the cells moves it
  // to where the row ends.
  sorted_.resize(cells_.size());
  for (const Cell& c : cells_) sorted_[static_cast<size_t>(rowEnd_[c.y]++)] = c;
}

void CellRasterizer::Composite(uint8_t* origin, int32_t rowBytes, const PremultipliedColor& color) {
  FlushCurrent();
  if (cells_.empty()) return;
  SortCellsByRow();
  const SourcePixel full = SourceAt(color, kFullArea);
  int32_t begin = 0;
  for (int32_t row = 0; row < height_; ++row) {
    const int32_t end = rowEnd_[row];
    if (end > begin) {
      Cell* first = sorted_.data() + begin;
      Cell* last = sorted_.data() + end;
      SortRowByX(first, last);
      CompositeRow(origin + static_cast<size_t>(row) * static_cast<size_t>(rowBytes), first, last,
                   color, full);
    }
    begin = end;
  }
}

void CellRasterizer::CompositeRow(uint8_t* line, const Cell* begin, const Cell* end,
                                  const PremultipliedColor& color, const SourcePixel& full) {
  int64_t cover = 0;  // of all cells left of the current one
  const Cell* c = begin;
  while (c < end) {
    const int32_t x = c->x;
    assert(x >= 0 && x < width_);
    int64_t area = 0;
    for (; c < end && c->x == x; ++c) {
      cover += c->cover;
      area += c->area;
    }
    const uint32_t pixelArea = ClampArea(2 * kSubpixels * cover - area);
    if (pixelArea != 0) BlendPixel(line + 4 * static_cast<size_t>(x), SourceAt(color, pixelArea));
    // Up to the next cell (or the window's right side: edges right of the
    // window were dropped, and the cover left over is what they would close)
    // every pixel has the winding of the cover alone.
    const int32_t next = c < end ? c->x : width_;
    if (cover != 0 && next > x + 1) {
      const uint32_t spanArea = ClampArea(2 * kSubpixels * cover);
      BlendSpan(line + 4 * (static_cast<size_t>(x) + 1), next - x - 1,
                spanArea == kFullArea ? full : SourceAt(color, spanArea));
    }
  }
}

}  // namespace vexil::raster
