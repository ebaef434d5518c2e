#include "tools/daubly-render/size_limits.h"

#include <png.h>
#include <sys/resource.h>

#include "platform/host/host_driver.h"
#include "platform/vexil/vexil_limits.h"

namespace daubly_render {
namespace {

// libpng refuses a header beyond its user limits, which also bind its
// writer; they are read from the library, which may be built with others.
struct PngSides {
  uint64_t width = PNG_UINT_31_MAX, height = PNG_UINT_31_MAX;
};

PngSides PngLimits() {
  PngSides sides;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return sides;
#ifdef PNG_SET_USER_LIMITS_SUPPORTED
  sides.width = png_get_user_width_max(png);
  sides.height = png_get_user_height_max(png);
#endif
  png_destroy_write_struct(&png, nullptr);
  return sides;
}

// Classic TIFF holds 32-bit offsets; the writer goes over to BigTIFF before
// that (tiff_output.cpp), whose 64-bit offsets and sides of 2^32 - 1 are far
// beyond the plug-in's largest image.
constexpr uint64_t kTiffMaxSide = UINT32_MAX;

std::string Size(int32_t rows, int32_t columns) {
  return std::to_string(rows) + " x " + std::to_string(columns) + " pixels (rows x columns)";
}

std::string TooLarge(const std::string& what, const std::string& limit) {
  return "image too large: " + what + " (limit " + limit + ")";
}

}  // namespace

std::optional<std::string> SizeTooLarge(int32_t rows, int32_t columns, int32_t depth, OutputFormat format) {
  const uint64_t pixels = uint64_t(rows) * uint64_t(columns);
  const bool raster = format != OutputFormat::svg;
  // The SVG is drawn at depth 8 (render_document.cpp).
  const uint64_t bytesPerSample = raster ? uint64_t(depth / 8) : 1;

  if (raster && pixels > uint64_t(host::kMaxDeliveredPixels))
    return TooLarge(Size(rows, columns) + " is " + std::to_string(pixels) + " pixels",
                    std::to_string(host::kMaxDeliveredPixels) + " pixels, what the host takes");
  const uint64_t bitmapBytes = pixels * 4;
  if (bitmapBytes > vexil::kMaxImageBytes)
    return TooLarge(Size(rows, columns) + " is a bitmap of " + std::to_string(bitmapBytes) + " bytes",
                    std::to_string(vexil::kMaxImageBytes) + " bytes, what the graphics library allocates");
  if (format == OutputFormat::png) {
    const PngSides png = PngLimits();
    if (uint64_t(columns) > png.width)
      return TooLarge(Size(rows, columns) + " for PNG",
                      std::to_string(png.width) + " pixels a row, libpng's");
    if (uint64_t(rows) > png.height)
      return TooLarge(Size(rows, columns) + " for PNG",
                      std::to_string(png.height) + " rows, libpng's");
  }
  if (format == OutputFormat::tiff && (uint64_t(columns) > kTiffMaxSide || uint64_t(rows) > kTiffMaxSide))
    return TooLarge(Size(rows, columns) + " for TIFF", std::to_string(kTiffMaxSide) + " pixels a side");

  // The bitmap, the plug-in's widened copy for depths 16 and 32, and the
  // host's copy of the delivery, all alive at once.
  rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const uint64_t delivered = raster ? pixels * 4 * bytesPerSample : 0;
    const uint64_t needed = bitmapBytes + (bytesPerSample > 1 ? delivered : 0) + delivered;
    if (needed > uint64_t(limit.rlim_cur))
      return TooLarge(Size(rows, columns) + " at depth " + std::to_string(raster ? depth : 8) +
                          " needs " + std::to_string(needed) + " bytes of memory",
                      std::to_string(uint64_t(limit.rlim_cur)) + " bytes of address space, ulimit -v");
  }
  return std::nullopt;
}

}  // namespace daubly_render
