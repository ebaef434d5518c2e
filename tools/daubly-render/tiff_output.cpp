/*
 * Writes an image as a deflate-compressed TIFF through libtiff, one scanline at a time. The fields
 * are set first, then each row is converted or copied into a buffer matching its depth and handed
 * over. With a background the rows are flattened to three channels; without one they keep
 * premultiplied alpha as a fourth. Failures end up in one message taken from libtiff's error
 * handler.
 */
#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <vector>

#include "tools/daubly-render/raster_output.h"

namespace daubly_render {
namespace {

// Compression code 8: deflate, which every TIFF reader of today knows.
constexpr uint16_t kCompressionDeflate = 8;


// libtiff reports through process-wide handlers; the last error is kept for
// the message (the tool is single-threaded).
std::string lastTiffError;

// A message longer than 511 characters is cut; a later error replaces an earlier one.
void OnTiffError(const char*, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  lastTiffError = text;
}

}  // namespace

bool WriteTiff(int fd, const std::string& name, const ImageView& image,
               std::optional<Rgb8> background, std::string* error) {
  TIFFSetErrorHandler(OnTiffError);
  TIFFSetWarningHandler(nullptr);
  // Otherwise a failure without a message of its own would report the text of an earlier write.
  lastTiffError.clear();

  const int bytesPerSample = image.depth / 8;
  const uint16_t channels = background ? 3 : 4;
  // "w8" makes libtiff write BigTIFF, "w" the classic format.
  const char* mode = NeedsBigTiff(uint32_t(image.width), uint32_t(image.height), channels,
                                  uint32_t(bytesPerSample))
                         ? "w8"
                         : "w";

  // TIFFClose closes the descriptor it was given, so libtiff gets a duplicate and the caller's fd
  // stays open.
  const int own = ::dup(fd);
  if (own < 0) {
    *error = "cannot write TIFF";
    return false;
  }
  TIFF* tif = TIFFFdOpen(own, name.c_str(), mode);
  if (!tif) {
    ::close(own);
    *error = lastTiffError.empty() ? "cannot write TIFF" : lastTiffError;
    return false;
  }

  const bool isFloat = image.depth == 32;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(image.depth));
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, isFloat ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  if (!background) {
    // Associated alpha tells readers that the colours are already multiplied by it.
    const uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  TIFFSetField(tif, TIFFTAG_COMPRESSION, kCompressionDeflate);
  // The predictor tag belongs to the codec, so the compression has to be set before it.
  TIFFSetField(tif, TIFFTAG_PREDICTOR, isFloat ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
  // The default strip size is worked out from the row size, so width, channels and sample depth
  // must be set by now.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  TIFFSetField(tif, TIFFTAG_SOFTWARE, "daubly-render");

  // libtiff's predictors work in place, so every row goes through a buffer of
  // our own rather than straight from the delivered image.
  const size_t rowSamples = size_t(image.width) * channels;
  std::vector<uint8_t> row8;
  std::vector<uint16_t> row16;
  std::vector<float> rowFloat;
  bool ok = true;
  for (int32_t y = 0; ok && y < image.height; ++y) {
    // Rows are found by rowBytes, which may exceed the samples copied; the rest of a row is not
    // read.
    const uint8_t* source = image.data + size_t(y) * image.rowBytes;
    void* buffer = nullptr;
    if (image.depth == 8) {
      // The flattening writes through a bare pointer, so the row needs its full size beforehand.
      // Later rows reuse the allocation.
      row8.resize(rowSamples);
      if (background)
        FlattenRow8(image, y, *background, row8.data());
      else
        row8.assign(source, source + rowSamples);
      buffer = row8.data();
    } else if (image.depth == 16) {
      row16.resize(rowSamples);
      if (background)
        FlattenRow16(image, y, *background, row16.data());
      else
        PremultipliedRow16(image, y, row16.data());
      buffer = row16.data();
    } else {
      rowFloat.resize(rowSamples);
      if (background)
        FlattenRowFloat(image, y, *background, rowFloat.data());
      else
        rowFloat.assign(reinterpret_cast<const float*>(source),
                        reinterpret_cast<const float*>(source) + rowSamples);
      buffer = rowFloat.data();
    }
    ok = TIFFWriteScanline(tif, buffer, uint32_t(y), 0) == 1;
  }
  // TIFFClose returns nothing, so buffered data is flushed here, where a failed write can still be
  // noticed.
  if (ok) ok = TIFFFlush(tif) == 1;
  // Runs after a failed row as well, releasing the handle and the duplicate descriptor.
  TIFFClose(tif);
  if (!ok) *error = lastTiffError.empty() ? "cannot write TIFF" : lastTiffError;
  return ok;
}

}  // namespace daubly_render
