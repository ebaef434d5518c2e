/*
 * Draws polygons with cairo straight into the caller's pixel memory. Fill is FillRows over the
 * full height; FillRows checks its input, has Bind supply a surface and context, traces the
 * contours, sets the colour and fills. Surface and context are kept between calls, so a clip set
 * for one band of rows has to be undone before returning. The conversions at the end rewrite
 * pixels in place and are not called by the fills.
 */
#include "bench/raster/cairo_filler.h"

#include <cairo.h>

#include <cmath>
#include <cstring>

namespace daubly_bench {

namespace {

// NaN fails the first comparison and comes out as 0.
float Clamp01(float v) {
  return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

}  // namespace

// cairo only borrows the pixels, so they are not freed here; they must stay valid until this runs
// or Bind moves to another target.
CairoPolygonFiller::~CairoPolygonFiller() {
  if (context_) cairo_destroy(context_);
  if (surface_) cairo_surface_destroy(surface_);
}

void CairoPolygonFiller::Bind(const vexil::Surface& target) {
  if (context_ && bound_.pixels == target.pixels && bound_.width == target.width &&
      bound_.height == target.height && bound_.rowBytes == target.rowBytes) {
    return;
  }
  if (context_) cairo_destroy(context_);
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = cairo_image_surface_create_for_data(target.pixels, CAIRO_FORMAT_ARGB32, target.width,
                                                 target.height, target.rowBytes);
  context_ = cairo_create(surface_);
  cairo_set_operator(context_, CAIRO_OPERATOR_OVER);
  cairo_set_fill_rule(context_, CAIRO_FILL_RULE_WINDING);
  cairo_set_antialias(context_, CAIRO_ANTIALIAS_DEFAULT);
  bound_ = target;
}

void CairoPolygonFiller::Fill(const vexil::Surface& target, const vexil::PathData& path,
                              const vexil::Affine& m, const float argb[4], float alpha) {
  FillRows(target, path, m, argb, alpha, 0, target.height);
}

void CairoPolygonFiller::FillRows(const vexil::Surface& target, const vexil::PathData& path,
                                  const vexil::Affine& m, const float argb[4], float alpha,
                                  int32_t firstRow, int32_t endRow) {
  if (firstRow >= endRow) return;
  if (target.pixels == nullptr || target.width <= 0 || target.height <= 0 ||
      target.rowBytes < 4 * target.width || target.rowBytes % 4 != 0) {
    return;
  }
  if (path.xy == nullptr || path.contourEnds == nullptr) return;
  uint32_t used = 0;
  // Ends are forced to rise and stay within pointCount: with 10 points, ends 4, 3, 12 become 4, 4,
  // 10, and the second contour is empty. The tracing loop below clamps the same way.
  for (uint32_t i = 0; i < path.contourCount; ++i) {
    uint32_t end = path.contourEnds[i];
    end = end < used ? used : (end > path.pointCount ? path.pointCount : end);
    used = end;
  }
  // Even i gives the device x of a point, odd i its y: i = 5 reads xy[4] and xy[5]. Checking
  // before Bind means a bad point leaves the pixels untouched.
  for (uint32_t i = 0; i < 2 * used; ++i) {
    const float x = path.xy[i & ~1u];
    const float y = path.xy[i | 1u];
    const float d = (i & 1u) ? m.b * x + m.d * y + m.ty : m.a * x + m.c * y + m.tx;
    if (!std::isfinite(d)) return;
  }
  Bind(target);
  // Other code may have written the pixels since the last fill, and reads
  // them after this one.
  cairo_surface_mark_dirty(surface_);
  cairo_t* cr = context_;
  const bool clipped = firstRow > 0 || endRow < target.height;
  // cairo_clip intersects with the clip already set, so without save and restore a second band
  // would be cut by the first.
  if (clipped) {
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, firstRow, target.width, endRow - firstRow);
    cairo_clip(cr);
  }
  cairo_new_path(cr);
  uint32_t begin = 0;
  for (uint32_t i = 0; i < path.contourCount; ++i) {
    uint32_t end = path.contourEnds[i];
    end = end < begin ? begin : (end > path.pointCount ? path.pointCount : end);
    for (uint32_t j = begin; j < end; ++j) {
      const float x = path.xy[2 * j];
      const float y = path.xy[2 * j + 1];
      const float dx = m.a * x + m.c * y + m.tx;
      const float dy = m.b * x + m.d * y + m.ty;
      if (j == begin) {
        cairo_move_to(cr, dx, dy);
      } else {
        cairo_line_to(cr, dx, dy);
      }
    }
    if (end > begin) cairo_close_path(cr);
    begin = end;
  }
  if (source_ == CairoSource::kSameBytes) {
    // cairo keeps a premultiplied component c as round(c * 65535) and draws
    // with its high byte; the byte b is kept as b * 257 = round(b / 255 *
    // 65535), whose high byte is b again.
    uint8_t bytes[4];
    vexil::SourceBytes(argb, alpha, bytes);
    // Alpha is the divisor below, so zero has to leave here, undoing the clip first.
    if (bytes[0] == 0) {
      cairo_new_path(cr);
      if (clipped) cairo_restore(cr);
      return;
    }
    // cairo multiplies by alpha itself, so the bytes are divided by it first: alpha 128 and red 64
    // pass 0.5 and 128/255, whose product is 64/255.
    const double a = bytes[0];
    cairo_set_source_rgba(cr, bytes[1] / a, bytes[2] / a, bytes[3] / a, a / 255.0);
  } else {
    const float opacity = Clamp01(argb[0]) * Clamp01(alpha);
    cairo_set_source_rgba(cr, Clamp01(argb[1]), Clamp01(argb[2]), Clamp01(argb[3]), opacity);
  }
  cairo_fill(cr);
  if (clipped) cairo_restore(cr);
  // Completes pending drawing so that the caller can read the pixels directly.
  cairo_surface_flush(surface_);
}

namespace {

// Shifts on the whole word give the same result on either byte order: 0x80402010 becomes bytes 80,
// 40, 20, 10. Stepping by rowBytes leaves row padding alone.
void ReorderPixels(const vexil::Surface& surface, bool toArgbBytes) {
  for (int32_t y = 0; y < surface.height; ++y) {
    uint8_t* p = surface.pixels + static_cast<size_t>(y) * static_cast<size_t>(surface.rowBytes);
    for (int32_t x = 0; x < surface.width; ++x, p += 4) {
      uint8_t argb[4];
      if (toArgbBytes) {
        uint32_t word;
        std::memcpy(&word, p, 4);
        argb[0] = static_cast<uint8_t>(word >> 24);
        argb[1] = static_cast<uint8_t>(word >> 16);
        argb[2] = static_cast<uint8_t>(word >> 8);
        argb[3] = static_cast<uint8_t>(word);
        std::memcpy(p, argb, 4);
      } else {
        std::memcpy(argb, p, 4);
        const uint32_t word = uint32_t{argb[0]} << 24 | uint32_t{argb[1]} << 16 |
                              uint32_t{argb[2]} << 8 | uint32_t{argb[3]};
        std::memcpy(p, &word, 4);
      }
    }
  }
}

}  // namespace

// Run it once per drawn image: on a little-endian machine it reverses each pixel's bytes, so a
// second run undoes the first.
void CairoWordsToArgbBytes(const vexil::Surface& surface) {
  ReorderPixels(surface, true);
}
void ArgbBytesToCairoWords(const vexil::Surface& surface) {
  ReorderPixels(surface, false);
}

}  // namespace daubly_bench
