// Writers of the delivered image as PNG, TIFF and PAM.
//
// PNG carries straight alpha (it has no other kind): 8-bit from depth 8,
// 16-bit from depths 16 and 32. TIFF keeps the samples as delivered — 8-bit,
// 16-bit or 32-bit float — with associated (premultiplied) alpha, so nothing
// is lost at any depth. PAM holds the delivered premultiplied samples in R, G,
// B, A order, big-endian, 16-bit for depths 16 and 32. With a background every
// format is flattened to RGB instead.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "tools/daubly-render/options.h"
#include "tools/daubly-render/pixels.h"

namespace daubly_render {

// Classic TIFF addresses 4 GiB with 32-bit offsets: an image of more than
// 3 GiB of samples (room left for the directory and the strip tables) is
// written as BigTIFF.
constexpr uint64_t kClassicTiffSampleBytes = uint64_t(3) << 30;
constexpr bool NeedsBigTiff(uint32_t width, uint32_t height, uint32_t channels,
                            uint32_t bytesPerSample) {
  return uint64_t(width) * height * channels * bytesPerSample > kClassicTiffSampleBytes;
}

bool WritePng(FILE* out, const ImageView& image, std::optional<Rgb8> background, std::string* error);
// TIFF writes through its own duplicate of `fd`, closed before it returns.
bool WriteTiff(int fd, const std::string& name, const ImageView& image,
               std::optional<Rgb8> background, std::string* error);
bool WritePam(FILE* out, const ImageView& image, std::optional<Rgb8> background, std::string* error);

}  // namespace daubly_render
