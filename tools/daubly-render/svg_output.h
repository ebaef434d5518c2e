// The painting as vector art: every polygon the output port filled, in
// drawing order, as one SVG path.
//
// The paths are streamed to the file while the plug-in draws (a painting
// fills hundreds of thousands of polygons; none of them is kept). Points stay
// in canvas units under a group that carries the port's matrix, and every
// number is printed with 9 significant digits, enough for a float to read
// back as the same float.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "tools/daubly-render/options.h"

namespace daubly_render {

class SvgWriter {
 public:
  SvgWriter(FILE* out, int32_t width, int32_t height, std::optional<Rgb8> background);

  // One Fill of the port: contour i is the points [ends[i-1], ends[i]) of xy
  // (x, y pairs), closed; matrix is [a b c d tx ty]; argb the paint's
  // components and alpha the port's, both clamped to 0..1 as the graphics
  // library does. A fill with a non-finite coordinate cannot be written as
  // SVG and is left out.
  void Fill(const float* xy, uint32_t pointCount, const uint32_t* contourEnds,
            uint32_t contourCount, const float matrix[6], const float argb[4], float alpha);

  // Closes the document; false if any write failed.
  bool Finish();

  uint64_t PathCount() const { return paths_; }

  // The errno of the first write that failed, 0 if none did.
  int WriteErrno() const { return writeErrno_; }

 private:
  void Number(double v);
  void Flush();

  FILE* out_;
  std::string buffer_;
  bool groupOpen_ = false;
  float matrix_[6] = {};
  uint64_t paths_ = 0;
  int writeErrno_ = 0;
};

}  // namespace daubly_render
