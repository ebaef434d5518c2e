/*
 * Reads the tool's output files back into plain samples and header facts that tests can compare.
 * PNG goes through libpng and TIFF through libtiff, while PAM and SVG are parsed here from the
 * file's bytes. The three raster readers store samples row by row with the channels interleaved,
 * as unscaled numbers, so a 16-bit sample runs to 65535. The PAM and SVG parsers accept only a
 * narrow form of their formats, so a change in how the tool writes them shows as a failed read.
 * Unreadable raster files give nullopt; SVG faults after the opening tag only clear wellFormed.
 */
#include "tests/tools/image_readers.h"

#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

#include "tests/tools/tool_harness.h"

namespace tool_test {

std::optional<Raster> ReadPng(const std::string& path) {
  // The raw samples, not the simplified API's conversions.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Raster r;
  // libpng reports an error by jumping back to this point, so it has to be set before the first
  // read. A damaged file then ends in nullopt with the file closed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return std::nullopt;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  r.width = int(png_get_image_width(png, info));
  r.height = int(png_get_image_height(png, info));
  r.bits = png_get_bit_depth(png, info);
  r.channels = png_get_channels(png, info);
  // PNG stores 16-bit samples with the high byte first. Swapping lets the memcpy below read them
  // as native numbers on a little-endian machine; it must be requested before any row is read.
  if (r.bits == 16) png_set_swap(png);
  std::vector<uint8_t> row(png_get_rowbytes(png, info));
  r.samples.reserve(size_t(r.width) * r.height * r.channels);
  for (int y = 0; y < r.height; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (int i = 0; i < r.width * r.channels; ++i) {
      if (r.bits == 16) {
        uint16_t v;
        std::memcpy(&v, &row[2 * i], 2);
        r.samples.push_back(v);
      } else {
        r.samples.push_back(row[i]);
      }
    }
  }
  // Reads on to the end of the file, so that damage after the last row also reaches the error
  // branch.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return r;
}

std::optional<TiffInfo> ReadTiff(const std::string& path) {
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return std::nullopt;
  TiffInfo t;
  uint32_t w = 0, h = 0;
  uint16_t bits = 0, spp = 0, format = SAMPLEFORMAT_UINT;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  // The defaulted form fills in unsigned integers when the file has no such tag.
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  // libtiff owns the array behind extra, so the values are copied before TIFFClose. Without the
  // tag the list stays empty, which means no alpha.
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra))
    t.extraSamples.assign(extra, extra + extraCount);
  t.raster.width = int(w);
  t.raster.height = int(h);
  t.raster.bits = bits;
  t.raster.channels = spp;
  t.sampleFormat = format;
  std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
  for (uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(tif, row.data(), y, 0) != 1) {
      TIFFClose(tif);
      return std::nullopt;
    }
    for (size_t i = 0; i < size_t(w) * spp; ++i) {
      // A depth or format not handled below leaves 0, which keeps the number of samples at w * h *
      // spp.
      double v = 0;
      if (bits == 8) {
        v = row[i];
      } else if (bits == 16) {
        uint16_t s;
        std::memcpy(&s, &row[2 * i], 2);
        v = s;
      } else if (bits == 32 && format == SAMPLEFORMAT_IEEEFP) {
        float s;
        std::memcpy(&s, &row[4 * i], 4);
        v = s;
      }
      t.raster.samples.push_back(v);
    }
  }
  TIFFClose(tif);
  return t;
}

// Header keys may come in any order, but an unknown one, a comment line included, makes the read
// fail.
std::optional<PamInfo> ReadPam(const std::string& path) {
  const std::string bytes = ReadFile(path);
  const size_t end = bytes.find("ENDHDR\n");
  if (bytes.rfind("P7\n", 0) != 0 || end == std::string::npos) return std::nullopt;
  std::istringstream header(bytes.substr(3, end - 3));
  PamInfo p;
  std::string key;
  while (header >> key) {
    if (key == "WIDTH") header >> p.raster.width;
    else if (key == "HEIGHT") header >> p.raster.height;
    else if (key == "DEPTH") header >> p.raster.channels;
    else if (key == "MAXVAL") header >> p.maxval;
    else if (key == "TUPLTYPE") header >> p.tupltype;
    else return std::nullopt;
  }
  const int bytesPerSample = p.maxval > 255 ? 2 : 1;
  p.raster.bits = bytesPerSample * 8;
  const size_t count = size_t(p.raster.width) * p.raster.height * p.raster.channels;
  const size_t start = end + 7;
  // The data must fill the file exactly. 192 rows of 256 pixels with 4 channels of 2 bytes need
  // 393216 bytes after the header; one more or less is refused.
  if (bytes.size() != start + count * bytesPerSample) return std::nullopt;
  p.raster.samples.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data() + start + i * bytesPerSample);
    p.raster.samples[i] = bytesPerSample == 2 ? (s[0] << 8) | s[1] : s[0];  // big-endian
  }
  return p;
}

namespace {

// Takes M, L and Z with absolute coordinates, everything separated by white space. "M 0 0 L 10 0 L
// 10 5 Z" gives one contour of three points and six entries in numbers. After Z a new M is needed,
// so a stray L fails.
bool ParsePathData(const std::string& d, SvgPath* path, std::vector<std::string>* numbers) {
  std::istringstream in(d);
  std::string token;
  std::vector<std::array<double, 2>>* contour = nullptr;
  while (in >> token) {
    if (token == "M" || token == "L") {
      std::string x, y;
      if (!(in >> x >> y)) return false;
      if (token == "M") {
        path->contours.emplace_back();
        // Taken anew at each M, because growing the vector can move the contours and leave an
        // older pointer dangling.
        contour = &path->contours.back();
      }
      if (!contour) return false;
      char* e1;
      char* e2;
      const double vx = std::strtod(x.c_str(), &e1), vy = std::strtod(y.c_str(), &e2);
      // strtod stops at the first character it cannot use, so anything left over, as in "1.5x", is
      // refused.
      if (*e1 || *e2) return false;
      contour->push_back({vx, vy});
      numbers->push_back(x);
      numbers->push_back(y);
    } else if (token == "Z") {
      contour = nullptr;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<SvgInfo> ReadSvg(const std::string& path) {
  const std::string text = ReadFile(path);
  SvgInfo svg;
  std::smatch m;
  static const std::regex head(R"re(<svg xmlns="http://www.w3.org/2000/svg" width="(\d+)" height="(\d+)" viewBox="([^"]*)">)re");
  if (!std::regex_search(text, m, head)) return std::nullopt;
  svg.width = std::stoi(m[1]);
  svg.height = std::stoi(m[2]);
  svg.viewBox = m[3];

  bool ok = true;
  std::istringstream lines(text);
  std::string line;
  static const std::regex group(R"re(<g transform="matrix\(([^ ]+) ([^ ]+) ([^ ]+) ([^ ]+) ([^ ]+) ([^ ]+)\)">)re");
  static const std::regex pathLine(
      R"re(<path d="([^"]*)" fill="(#[0-9a-f]{6})" fill-opacity="([^"]+)" fill-rule="([a-z]+)"/>)re");
  while (std::getline(lines, line)) {
    if (std::regex_match(line, m, group)) {
      std::array<double, 6> matrix;
      for (int k = 0; k < 6; ++k) {
        matrix[k] = std::stod(m[k + 1]);
        svg.numbers.push_back(m[k + 1]);
      }
      svg.matrices.push_back(matrix);
    } else if (line.rfind("<path", 0) == 0) {
      SvgPath p;
      // The match comes first because m[1] is valid only after it. A bad path is left out and
      // reading goes on, though numbers may already hold some of its coordinates.
      if (!std::regex_match(line, m, pathLine) || !ParsePathData(m[1], &p, &svg.numbers)) {
        ok = false;
        continue;
      }
      p.fill = m[2];
      p.opacity = std::stod(m[3]);
      svg.numbers.push_back(m[3]);
      p.rule = m[4];
      svg.paths.push_back(std::move(p));
    }
  }
  // The size test keeps the subtraction from wrapping round on a text shorter than 7 bytes.
  svg.wellFormed = ok && text.size() >= 7 && text.compare(text.size() - 7, 7, "</svg>\n") == 0;
  return svg;
}

}  // namespace tool_test
