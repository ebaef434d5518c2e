// The PNG writer of daubly-render against libpng's default settings
// (adaptive filters, zlib level 6), as the tool wrote PNGs before, on one
// delivered image (raw premultiplied 8-bit R, G, B, A, as bench_import_run
// --image writes it).
//
//   bench_png --columns C --rows R [--repeat N] IMAGE
//
// Prints one JSON object: the best time of N runs of each and the file sizes.
// Nothing here asserts a time.
#include <png.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/daubly-render/pixels.h"
#include "tools/daubly-render/raster_output.h"

namespace {

using daubly_render::ImageView;

// libpng with its defaults, row by row: the writer this one replaced.
bool WriteLibpngDefaults(FILE* out, const ImageView& image) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(size_t(image.width) * 4);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < image.height; ++y) {
    daubly_render::StraightRow8(image, y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

template <typename Write>
bool Time(Write write, int repeat, double& best, long& size) {
  best = 1e30;
  for (int i = 0; i < repeat; ++i) {
    FILE* out = std::tmpfile();
    if (!out) return false;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = write(out) && std::fflush(out) == 0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size = std::ftell(out);
    std::fclose(out);
    if (!ok) return false;
    if (seconds < best) best = seconds;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int columns = 0, rows = 0, repeat = 3;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--columns" && i + 1 < argc) columns = std::atoi(argv[++i]);
    else if (arg == "--rows" && i + 1 < argc) rows = std::atoi(argv[++i]);
    else if (arg == "--repeat" && i + 1 < argc) repeat = std::atoi(argv[++i]);
    else path = arg;
  }
  if (columns < 1 || rows < 1 || repeat < 1 || path.empty()) {
    std::fprintf(stderr, "usage: bench_png --columns C --rows R [--repeat N] IMAGE\n");
    return 2;
  }
  std::vector<uint8_t> samples(size_t(columns) * size_t(rows) * 4);
  FILE* in = std::fopen(path.c_str(), "rb");
  const bool read = in && std::fread(samples.data(), 1, samples.size(), in) == samples.size();
  if (in) std::fclose(in);
  if (!read) {
    std::fprintf(stderr, "bench_png: cannot read %s\n", path.c_str());
    return 1;
  }
  const ImageView image{columns, rows, 8, samples.data(), size_t(columns) * 4};
  double before = 0, after = 0;
  long beforeSize = 0, afterSize = 0;
  std::string error;
  if (!Time([&](FILE* out) { return WriteLibpngDefaults(out, image); }, repeat, before, beforeSize) ||
      !Time([&](FILE* out) { return daubly_render::WritePng(out, image, std::nullopt, &error); },
            repeat, after, afterSize)) {
    std::fprintf(stderr, "bench_png: cannot write a PNG %s\n", error.c_str());
    return 1;
  }
  std::printf("{\"libpng_defaults_seconds\": %.6f, \"libpng_defaults_bytes\": %ld, "
              "\"ours_seconds\": %.6f, \"ours_bytes\": %ld}\n",
              before, beforeSize, after, afterSize);
  return 0;
}
