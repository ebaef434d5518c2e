#include "src/paint/paint_layer.h"

#include <new>

WetMap::WetMap(int32_t width, int32_t height)
    : width_(width > 0 && height > 0 ? width : 0), height_(width > 0 && height > 0 ? height : 0) {
  cells_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
}

void WetMap::Dry() {
  for (int16_t& cell : cells_) {
    if (cell != 0) --cell;
  }
}
