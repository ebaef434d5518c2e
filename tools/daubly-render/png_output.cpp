// PNG output. Images up to kWholeImageLimit of filtered rows are filtered
// "up" (each byte less the one above it) and compressed in one piece by
// libdeflate at kDeflateLevel: the files stay within a few per cent of
// libpng's default settings (adaptive filters, zlib level 6) at several times
// the speed (bench/png measures both on the corpus). Larger images stream
// row by row through libpng with its defaults, so that no second full-size
// copy of them is made.
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "tools/daubly-render/raster_output.h"

namespace daubly_render {
namespace {

constexpr int kDeflateLevel = 6;
constexpr size_t kWholeImageLimit = size_t{256} << 20;
constexpr size_t kIdatBytes = size_t{1} << 20;  // compressed bytes per IDAT chunk

void PutBigEndian32(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v >> 24);
  at[1] = uint8_t(v >> 16);
  at[2] = uint8_t(v >> 8);
  at[3] = uint8_t(v);
}

bool WriteChunk(FILE* out, const char type[4], const uint8_t* data, size_t size) {
  uint8_t head[8];
  PutBigEndian32(head, uint32_t(size));
  std::memcpy(head + 4, type, 4);
  uint32_t crc = libdeflate_crc32(0, head + 4, 4);
  if (size) crc = libdeflate_crc32(crc, data, size);
  uint8_t tail[4];
  PutBigEndian32(tail, crc);
  return std::fwrite(head, 1, 8, out) == 8 && (size == 0 || std::fwrite(data, 1, size, out) == size) &&
         std::fwrite(tail, 1, 4, out) == 4;
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The image's rows as PNG samples (big-endian at 16 bits), each filtered
// "up" behind its filter-type byte, compressed in one zlib stream.
bool WriteWholePng(FILE* out, const ImageView& image, std::optional<Rgb8> background,
                   size_t rowBytes, std::string* error) {
  const bool wide = image.depth != 8;
  const int channels = background ? 3 : 4;
  const size_t samples = size_t(image.width) * size_t(channels);
  const size_t height = size_t(image.height);
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(kDeflateLevel));
  if (!compressor) {
    *error = "out of memory";
    return false;
  }
  std::vector<uint8_t> filtered, packed;
  try {
    filtered.resize(height * (rowBytes + 1));
    std::vector<uint8_t> rows[2] = {std::vector<uint8_t>(rowBytes), std::vector<uint8_t>(rowBytes, 0)};
    std::vector<uint16_t> row16(wide ? samples : 0);
    for (size_t y = 0; y < height; ++y) {
      std::vector<uint8_t>& row = rows[y & 1];
      const std::vector<uint8_t>& above = rows[(y & 1) ^ 1];
      const int32_t line = int32_t(y);
      if (wide) {
        if (background)
          FlattenRow16(image, line, *background, row16.data());
        else
          StraightRow16(image, line, row16.data());
        for (size_t i = 0; i < samples; ++i) {
          row[2 * i] = uint8_t(row16[i] >> 8);
          row[2 * i + 1] = uint8_t(row16[i]);
        }
      } else if (background) {
        FlattenRow8(image, line, *background, row.data());
      } else {
        StraightRow8(image, line, row.data());
      }
      uint8_t* to = filtered.data() + y * (rowBytes + 1);
      to[0] = 2;  // up; the row above the first is all zeros
      for (size_t i = 0; i < rowBytes; ++i) to[1 + i] = uint8_t(row[i] - above[i]);
    }
    packed.resize(libdeflate_zlib_compress_bound(compressor.get(), filtered.size()));
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
  const size_t packedSize = libdeflate_zlib_compress(compressor.get(), filtered.data(), filtered.size(),
                                                     packed.data(), packed.size());
  if (packedSize == 0) {
    *error = "cannot compress PNG";
    return false;
  }

  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  uint8_t header[13];
  PutBigEndian32(header, uint32_t(image.width));
  PutBigEndian32(header + 4, uint32_t(image.height));
  header[8] = wide ? 16 : 8;
  header[9] = background ? 2 : 6;  // RGB, RGBA
  header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, no interlace
  bool written = std::fwrite(kSignature, 1, 8, out) == 8 && WriteChunk(out, "IHDR", header, 13);
  for (size_t at = 0; written && at < packedSize; at += kIdatBytes)
    written = WriteChunk(out, "IDAT", packed.data() + at, std::min(kIdatBytes, packedSize - at));
  written = written && WriteChunk(out, "IEND", nullptr, 0);
  if (!written) {
    const int why = errno;
    *error = std::ferror(out) && why != 0 ? std::string("cannot write PNG: ") + std::strerror(why)
                                          : "cannot write PNG";
  }
  return written;
}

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
  const size_t rowBytes = size_t(image.width) * size_t(channels) * (wide ? 2 : 1);
  if (image.width > 0 && image.height > 0 &&
      size_t(image.height) <= kWholeImageLimit / (rowBytes + 1)) {
    return WriteWholePng(out, image, background, rowBytes, error);
  }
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
