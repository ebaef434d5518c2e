#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "tools/daubly-render/raster_output.h"

namespace daubly_render {
namespace {

struct PngError {
  std::string message;
  int savedErrno = 0;  // why the write that libpng reports failed
};

void OnPngError(png_structp png, png_const_charp message) {
  PngError* failure = static_cast<PngError*>(png_get_error_ptr(png));
  failure->savedErrno = errno;
  failure->message = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

bool WritePng(FILE* out, const ImageView& image, std::optional<Rgb8> background, std::string* error) {
  const bool wide = image.depth != 8;
  const int channels = background ? 3 : 4;
  // Declared before setjmp: a longjmp back here must not skip their lifetimes.
  std::vector<uint8_t> row8;
  std::vector<uint16_t> row16;
  PngError failure;

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
  if (!png) {
    *error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (std::ferror(out) && failure.savedErrno != 0)
      *error = std::string("cannot write PNG: ") + std::strerror(failure.savedErrno);
    else
      *error = failure.message.empty() ? "cannot write PNG" : failure.message;
    return false;
  }

  png_init_io(png, out);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), wide ? 16 : 8,
               background ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (wide) png_set_swap(png);  // our 16-bit samples are in host order; PNG's are big-endian

  if (wide)
    row16.resize(size_t(image.width) * channels);
  else
    row8.resize(size_t(image.width) * channels);
  for (int32_t y = 0; y < image.height; ++y) {
    png_bytep row;
    if (wide) {
      if (background)
        FlattenRow16(image, y, *background, row16.data());
      else
        StraightRow16(image, y, row16.data());
      row = reinterpret_cast<png_bytep>(row16.data());
    } else {
      if (background)
        FlattenRow8(image, y, *background, row8.data());
      else
        StraightRow8(image, y, row8.data());
      row = row8.data();
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace daubly_render
