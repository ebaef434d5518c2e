// A test surface whose rows carry guard bytes past their last pixel, and the
// helpers to fill polygons given as lists of contours.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/vexil/raster/rasterizer.h"

namespace raster_test {

constexpr int32_t kGuardBytes = 12;
constexpr uint8_t kGuard = 0xA5;

struct Pixel {
  uint8_t a, r, g, b;
  bool operator==(const Pixel&) const = default;
};

class TestImage {
 public:
  TestImage(int32_t width, int32_t height, Pixel background = {0, 0, 0, 0})
      : width_(width),
        height_(height),
        rowBytes_(4 * width + kGuardBytes),
        bytes_(static_cast<size_t>(rowBytes_) * static_cast<size_t>(height), kGuard) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) Set(x, y, background);
    }
  }
  vexil::Surface surface() { return vexil::Surface{bytes_.data(), width_, height_, rowBytes_}; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  Pixel At(int32_t x, int32_t y) const {
    const uint8_t* p = bytes_.data() + static_cast<size_t>(y) * rowBytes_ + 4 * x;
    return Pixel{p[0], p[1], p[2], p[3]};
  }
  void Set(int32_t x, int32_t y, Pixel v) {
    uint8_t* p = bytes_.data() + static_cast<size_t>(y) * rowBytes_ + 4 * x;
    p[0] = v.a, p[1] = v.r, p[2] = v.g, p[3] = v.b;
  }
  // True while no byte past the last pixel of any row was written.
  bool GuardsIntact() const {
    for (int32_t y = 0; y < height_; ++y) {
      for (int32_t i = 4 * width_; i < rowBytes_; ++i) {
        if (bytes_[static_cast<size_t>(y) * rowBytes_ + i] != kGuard) return false;
      }
    }
    return true;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  int32_t width_, height_, rowBytes_;
  std::vector<uint8_t> bytes_;
};

using Contour = std::vector<float>;  // x0, y0, x1, y1, ...

constexpr vexil::Affine kIdentity{1, 0, 0, 1, 0, 0};

// Fills the contours through `fill(surface, path, m, argb, alpha)`.
template <typename Filler>
void FillContours(Filler& filler, TestImage& image, std::initializer_list<Contour> contours,
                  const vexil::Affine& m, const float argb[4], float alpha) {
  std::vector<float> xy;
  std::vector<uint32_t> ends;
  for (const Contour& c : contours) {
    xy.insert(xy.end(), c.begin(), c.end());
    ends.push_back(static_cast<uint32_t>(xy.size() / 2));
  }
  const vexil::PathData path{xy.data(), static_cast<uint32_t>(xy.size() / 2), ends.data(),
                             static_cast<uint32_t>(ends.size())};
  filler.Fill(image.surface(), path, m, argb, alpha);
}

inline Contour Rectangle(float x0, float y0, float x1, float y1) {
  return Contour{x0, y0, x1, y0, x1, y1, x0, y1};
}

}  // namespace raster_test
