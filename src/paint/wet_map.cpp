#include "src/paint/paint_layer.h"

#include <new>

WetMap::WetMap(int32_t width, int32_t height)
    : width_(width > 0 && height > 0 ? width : 0), height_(width > 0 && height > 0 ? height : 0) {
  cells_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
}

void WetMap::Dry() {
  if (wettest_ <= 0) return;
  for (int32_t row = wetTop_; row <= wetBottom_; ++row) {
    int16_t* cell = &cells_[Index(wetLeft_, row)];
    const int32_t count = wetRight_ - wetLeft_ + 1;
    // Branch-free so that the loop vectorises; cells are never negative.
    for (int32_t i = 0; i < count; ++i) cell[i] = static_cast<int16_t>(cell[i] - (cell[i] > 0));
  }
  if (--wettest_ == 0) {
    wetLeft_ = INT32_MAX;
    wetRight_ = -1;
    wetTop_ = INT32_MAX;
    wetBottom_ = -1;
  }
}
