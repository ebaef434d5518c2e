/*
 * Turns polygon fills into SVG path elements and streams them out through a string buffer. The
 * constructor buffers the header and optional background, fills append to it, and the buffer is
 * written out when it reaches a threshold and at the end. The open group and its matrix carry over
 * between fills. Finish adds the closing tags, so it comes last and once; the stream stays open
 * for the caller.
 */
#include "tools/daubly-render/svg_output.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace daubly_render {
namespace {

// The graphics library's clamp of a colour component or alpha; NaN gives 0.
float Clamp01(float v) {
  // Negated because a comparison with NaN is false, which sends NaN here too.
  if (!(v > 0.0f)) return 0.0f;
  return v < 1.0f ? v : 1.0f;
}

constexpr size_t kFlushAt = 1 << 16;

}  // namespace

SvgWriter::SvgWriter(FILE* out, int32_t width, int32_t height, std::optional<Rgb8> background)
    : out_(out) {
  char head[512];
  std::snprintf(head, sizeof head,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                "viewBox=\"0 0 %d %d\">\n",
                width, height, width, height);
  buffer_ = head;
  if (background) {
    std::snprintf(head, sizeof head,
                  "<rect width=\"%d\" height=\"%d\" fill=\"#%02x%02x%02x\"/>\n", width, height,
                  background->r, background->g, background->b);
    buffer_ += head;
  }
}

// to_chars ignores the locale, so the decimal separator stays a point. Nine digits with sign and
// exponent fit well within 32 bytes; 0.1f prints as 0.100000001.
void SvgWriter::Number(double v) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 9);
  buffer_.append(text, r.ptr);
}

void SvgWriter::Fill(const float* xy, uint32_t pointCount, const uint32_t* contourEnds,
                     uint32_t contourCount, const float matrix[6], const float argb[4],
                     float alpha) {
  // Checked before anything is appended, so a rejected fill leaves no half-written path or group.
  // The 64-bit index keeps 2 * pointCount from wrapping.
  for (uint64_t i = 0; i < 2 * uint64_t(pointCount); ++i)
    if (!std::isfinite(xy[i])) return;

  // A group per run of fills under the same matrix (the plug-in sets it once).
  if (!groupOpen_ || std::memcmp(matrix_, matrix, sizeof matrix_) != 0) {
    if (groupOpen_) buffer_ += "</g>\n";
    std::memcpy(matrix_, matrix, sizeof matrix_);
    buffer_ += "<g transform=\"matrix(";
    for (int k = 0; k < 6; ++k) {
      if (k) buffer_ += ' ';
      Number(matrix[k]);
    }
    buffer_ += ")\">\n";
    groupOpen_ = true;
  }

  buffer_ += "<path d=\"";
  uint32_t begin = 0;
  bool first = true;
  for (uint32_t c = 0; c < contourCount; ++c) {
    const uint32_t end = contourEnds[c] < pointCount ? contourEnds[c] : pointCount;
    // An empty contour is skipped without moving begin: ends 3, 3, 7 give the points 0 to 2 and 3
    // to 6.
    if (end <= begin) continue;
    for (uint32_t p = begin; p < end; ++p) {
      if (!first) buffer_ += ' ';
      first = false;
      buffer_ += p == begin ? "M " : "L ";
      Number(xy[2 * p]);
      buffer_ += ' ';
      Number(xy[2 * p + 1]);
    }
    buffer_ += " Z";
    begin = end;
  }

  char paint[64];
  // argb[0] is the paint's alpha; 0.5 under a port alpha of 0.5 gives 0.25.
  const float opacity = Clamp01(argb[0]) * Clamp01(alpha);
  std::snprintf(paint, sizeof paint, "\" fill=\"#%02x%02x%02x\" fill-opacity=\"",
                unsigned(std::lround(Clamp01(argb[1]) * 255.0f)),
                unsigned(std::lround(Clamp01(argb[2]) * 255.0f)),
                unsigned(std::lround(Clamp01(argb[3]) * 255.0f)));
  buffer_ += paint;
  Number(opacity);
  buffer_ += "\" fill-rule=\"nonzero\"/>\n";
  ++paths_;
  if (buffer_.size() >= kFlushAt) Flush();
}

void SvgWriter::Flush() {
  // The buffer is emptied even after a failure, so memory stays bounded, and only the first errno
  // is kept.
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size() && writeErrno_ == 0)
    writeErrno_ = errno;
  buffer_.clear();
}

bool SvgWriter::Finish() {
  if (groupOpen_) buffer_ += "</g>\n";
  groupOpen_ = false;
  buffer_ += "</svg>\n";
  Flush();
  // The stream's error flag is sticky, so this also catches a failure in an earlier flush.
  return !std::ferror(out_);
}

}  // namespace daubly_render
