// A file of recorded fills: every polygon an import hands to the graphics
// library, with its matrix, colour and alpha, so that the fill benchmark can
// replay a corpus painting's polygons through either rasterizer.
//
// Layout (native endianness, the file never leaves the machine): the magic
// "DBPL", then per fill: matrix[6], argb[4], alpha (floats), pointCount and
// contourCount (uint32), contourEnds[contourCount] (uint32), xy[2 ×
// pointCount] (floats).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace daubly_bench {

struct RecordedFill {
  float matrix[6];
  float argb[4];
  float alpha;
  std::vector<uint32_t> contourEnds;
  std::vector<float> xy;
};

class PolygonWriter {
 public:
  PolygonWriter() = default;
  ~PolygonWriter();
  PolygonWriter(const PolygonWriter&) = delete;
  PolygonWriter& operator=(const PolygonWriter&) = delete;

  bool Open(const std::string& path);
  void Write(const float* xy, uint32_t pointCount, const uint32_t* contourEnds,
             uint32_t contourCount, const float matrix[6], const float argb[4], float alpha);
  // False when any write failed.
  bool Close();

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// Every fill of the file; false when it cannot be read or is malformed.
bool ReadPolygons(const std::string& path, std::vector<RecordedFill>& fills);

}  // namespace daubly_bench
