// Reading the tool's outputs back: PNG and TIFF through their libraries,
// PAM and SVG by small parsers of the formats as written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tool_test {

struct Raster {
  int width = 0, height = 0, channels = 0, bits = 0;
  std::vector<double> samples;  // integer values, or floats for float TIFF
  double At(int x, int y, int c) const { return samples[(size_t(y) * width + x) * channels + c]; }
};

struct TiffInfo {
  Raster raster;
  int sampleFormat = 0;
  std::vector<uint16_t> extraSamples;
};

struct PamInfo {
  Raster raster;
  int maxval = 0;
  std::string tupltype;
};

std::optional<Raster> ReadPng(const std::string& path);
std::optional<TiffInfo> ReadTiff(const std::string& path);
std::optional<PamInfo> ReadPam(const std::string& path);

struct SvgPath {
  std::vector<std::vector<std::array<double, 2>>> contours;
  std::string fill;
  double opacity = -1;
  std::string rule;
};

struct SvgInfo {
  int width = 0, height = 0;
  std::string viewBox;
  std::vector<std::array<double, 6>> matrices;  // one per group
  std::vector<SvgPath> paths;
  bool wellFormed = false;  // the document ends with </svg> and every path parsed
  // Every number as printed, for the round-trip check.
  std::vector<std::string> numbers;
};

std::optional<SvgInfo> ReadSvg(const std::string& path);

}  // namespace tool_test
