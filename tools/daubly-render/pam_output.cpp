/*
 * Writes an image as PAM: a text header, then the rows from top to bottom, each prepared in a
 * buffer and written whole. With a background the pixels are flattened to RGB; without one they
 * keep alpha as a fourth channel.
 */
#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/daubly-render/raster_output.h"

namespace daubly_render {

bool WritePam(FILE* out, const ImageView& image, std::optional<Rgb8> background, std::string* error) {
  // Depths 16 and 32 both come out as 16-bit samples, since PAM's MAXVAL stops at 65535.
  const bool wide = image.depth != 8;
  const int channels = background ? 3 : 4;
  std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n",
               image.width, image.height, channels, wide ? 65535 : 255,
               background ? "RGB" : "RGB_ALPHA");

  const size_t samples = size_t(image.width) * channels;
  std::vector<uint8_t> row8(wide ? 0 : samples);
  std::vector<uint16_t> row16(wide ? samples : 0);
  std::vector<uint8_t> bytes(wide ? samples * 2 : 0);
  for (int32_t y = 0; y < image.height; ++y) {
    if (!wide) {
      // Copies only the samples, so padding counted in rowBytes stays out.
      if (background)
        FlattenRow8(image, y, *background, row8.data());
      else
        row8.assign(image.data + size_t(y) * image.rowBytes,
                    image.data + size_t(y) * image.rowBytes + samples);
      std::fwrite(row8.data(), 1, samples, out);
    } else {
      if (background)
        FlattenRow16(image, y, *background, row16.data());
      else
        PremultipliedRow16(image, y, row16.data());
      for (size_t i = 0; i < samples; ++i) {  // Netpbm samples are big-endian
        bytes[2 * i] = uint8_t(row16[i] >> 8);
        bytes[2 * i + 1] = uint8_t(row16[i]);
      }
      std::fwrite(bytes.data(), 1, bytes.size(), out);
    }
    // The stream's error flag is sticky, so this also catches a failed header.
    if (std::ferror(out)) {
      *error = std::string("cannot write PAM: ") + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace daubly_render
