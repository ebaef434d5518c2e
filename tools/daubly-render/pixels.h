// The delivered image and the sample conversions the writers need.
//
// The plug-in delivers premultiplied samples (source-over onto transparent
// black) in R, G, B, A order: uint8 at depth 8, uint16 (v × 257) at depth 16,
// float (v / 255) at depth 32. Writers that want straight alpha or a
// flattened image convert one row at a time, so no second full-size copy of
// the image is ever made. Integer conversions round half up with exact
// integer arithmetic; float ones compute in double.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/daubly-render/options.h"

namespace daubly_render {

struct ImageView {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 8;          // 8, 16 or 32
  const uint8_t* data = nullptr;
  size_t rowBytes = 0;        // bytes from one row to the next
};

// Straight 8-bit RGBA from a depth-8 image.
void StraightRow8(const ImageView& image, int32_t y, uint8_t* out);
// Straight 16-bit RGBA from a depth-16 or depth-32 image.
void StraightRow16(const ImageView& image, int32_t y, uint16_t* out);
// Premultiplied 16-bit RGBA from a depth-16 or depth-32 image (float v
// becomes round(v × 65535)).
void PremultipliedRow16(const ImageView& image, int32_t y, uint16_t* out);

// RGB flattened onto an opaque background: c + background × (1 − a).
void FlattenRow8(const ImageView& image, int32_t y, Rgb8 background, uint8_t* out);
void FlattenRow16(const ImageView& image, int32_t y, Rgb8 background, uint16_t* out);
void FlattenRowFloat(const ImageView& image, int32_t y, Rgb8 background, float* out);

}  // namespace daubly_render
