// Edge clipping against the window's four sides, one edge at a time (the
// rasterizer needs no closed polygon, only the winding each edge adds).
#include <cassert>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/vexil/raster/edge_clipper_p.h"

namespace vexil::raster {

namespace {

struct Point {
  double x, y;
};

double XAtY(const Point& a, const Point& b, double y) {
  return a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
}

double YAtX(const Point& a, const Point& b, double x) {
  return a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x);
}

double Clamp(double v, double lo, double hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Window coordinate (already within 0..limit but for rounding) to 24.8 fixed
// point, rounded to nearest.
int64_t ToFixed(double v, double limit) {
  return static_cast<int64_t>(Clamp(v, 0.0, limit) * static_cast<double>(kSubpixels) + 0.5);
}

bool StrictlyAcross(double a, double b, double side) {
  return (a < side && b > side) || (a > side && b < side);
}

}  // namespace

void ClipEdgeToWindow(const ClipWindow& window, float x0, float y0, float x1, float y1,
                      EdgeList& edges) {
  Point a{static_cast<double>(x0) - window.left, static_cast<double>(y0) - window.top};
  Point b{static_cast<double>(x1) - window.left, static_cast<double>(y1) - window.top};
  if (a.y == b.y) return;
  // Clip with a as the upper end whatever the direction, so that an edge and
  // its reverse give the same points.
  const bool downward = a.y < b.y;
  if (!downward) std::swap(a, b);
  const double w = window.width;
  const double h = window.height;
  if (b.y <= 0.0 || a.y >= h) return;
  if (a.x >= w && b.x >= w) return;
  auto add = [&](const Point& p, const Point& q) {
    const int64_t px = ToFixed(p.x, w), py = ToFixed(p.y, h);
    const int64_t qx = ToFixed(q.x, w), qy = ToFixed(q.y, h);
    if (downward) {
      edges.AddLine(px, py, qx, qy);
    } else {
      edges.AddLine(qx, qy, px, py);
    }
  };
  // The window is the path's bounding box, so nearly every edge lies inside
  // it: nothing to cut, and the one part is what the general case below
  // would make of it.
  if (a.y >= 0.0 && b.y <= h && a.x >= 0.0 && a.x <= w && b.x >= 0.0 && b.x <= w) {
    if (0.5 * a.x + 0.5 * b.x < w) add(a, b);
    return;
  }

  Point top = a;
  Point bottom = b;
  if (a.y < 0.0) top = Point{XAtY(a, b, 0.0), 0.0};
  if (b.y > h) bottom = Point{XAtY(a, b, h), h};

  // The clipped edge, cut where it crosses the left and right sides, in
  // order from top to bottom.
  Point points[4];
  int count = 0;
  points[count++] = top;
  const bool acrossLeft = StrictlyAcross(top.x, bottom.x, 0.0);
  const bool acrossRight = StrictlyAcross(top.x, bottom.x, w);
  const double sides[2] = {top.x < bottom.x ? 0.0 : w, top.x < bottom.x ? w : 0.0};
  for (double side : sides) {
    if (side == 0.0 ? !acrossLeft : !acrossRight) continue;
    const double y = Clamp(YAtX(a, b, side), points[count - 1].y, bottom.y);
    points[count++] = Point{side, y};
  }
  points[count++] = bottom;
  assert(count <= 4);

  for (int i = 0; i + 1 < count; ++i) {
    Point p = points[i];
    Point q = points[i + 1];
    const double middle = 0.5 * p.x + 0.5 * q.x;
    if (middle >= w) continue;
    if (middle <= 0.0) p.x = q.x = 0.0;
    add(p, q);
  }
}

void ClipContourToWindow(const ClipWindow& window, const float* xy, uint32_t count,
                         EdgeList& edges) {
  const double w = window.width;
  const double h = window.height;
  // Inside the window every edge takes ClipEdgeToWindow's first way out
  // (nothing to cut): the points' window coordinates and fixed-point values
  // are the ones it would compute for each edge at each end. Small
  // contours are converted on the stack; a larger one, or one reaching
  // outside, goes edge by edge.
  constexpr uint32_t kOnStack = 64;
  if (count <= kOnStack) {
    double points[2 * kOnStack];  // window coordinates, x, y
    int32_t fixed[2 * kOnStack];   // their fixed-point values, x, y
    bool inside = true;
#if defined(__SSE2__)
    // x and y side by side, the same operations lane for lane. The
    // fixed-point values are ToFixed's for a point in the window, where its
    // clamp changes nothing and the values (at most 2^24 across, 2^30 down)
    // fit 32 bits, truncated as a cast truncates; outside it they are not
    // used.
    {
      const __m128d origin = _mm_setr_pd(window.left, window.top);
      const __m128d size = _mm_setr_pd(w, h);
      const __m128d zero = _mm_setzero_pd();
      const __m128d scale = _mm_set1_pd(static_cast<double>(kSubpixels));
      const __m128d half = _mm_set1_pd(0.5);
      __m128d within = _mm_cmpeq_pd(zero, zero);
      auto convert = [&](__m128d p, uint32_t i) {
        const __m128d d = _mm_sub_pd(p, origin);
        within = _mm_and_pd(within, _mm_and_pd(_mm_cmpge_pd(d, zero), _mm_cmple_pd(d, size)));
        _mm_storeu_pd(points + 2 * i, d);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(fixed + 2 * i),
                         _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(d, scale), half)));
      };
      uint32_t i = 0;
      for (; i + 2 <= count; i += 2) {
        const __m128 two = _mm_loadu_ps(xy + 2 * static_cast<size_t>(i));  // x0 y0 x1 y1
        convert(_mm_cvtps_pd(two), i);
        convert(_mm_cvtps_pd(_mm_movehl_ps(two, two)), i + 1);
      }
      if (i < count) {
        const __m128 one = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(xy + 2 * i));
        convert(_mm_cvtps_pd(one), i);
      }
      inside = _mm_movemask_pd(within) == 3;
    }
#else
    for (uint32_t i = 0; i < count; ++i) {
      const double x = static_cast<double>(xy[2 * i]) - window.left;
      const double y = static_cast<double>(xy[2 * i + 1]) - window.top;
      inside = inside & (x >= 0.0) & (x <= w) & (y >= 0.0) & (y <= h);
      points[2 * i] = x;
      points[2 * i + 1] = y;
    }
#endif
    if (inside) {
#if !defined(__SSE2__)
      // In the window, fixed-point values fit 32 bits (at most 2^24 across,
      // 2^30 down).
      for (uint32_t i = 0; i < count; ++i) {
        fixed[2 * i] = static_cast<int32_t>(ToFixed(points[2 * i], w));
        fixed[2 * i + 1] = static_cast<int32_t>(ToFixed(points[2 * i + 1], h));
      }
#endif
      for (uint32_t i = 0; i < count; ++i) {
        assert(fixed[2 * i] == ToFixed(points[2 * i], w) &&
               fixed[2 * i + 1] == ToFixed(points[2 * i + 1], h));
      }
      // An edge whose ends have one y adds nothing here, as its fixed-point
      // ends have one y too. Right of the window (on its right side) winds
      // no pixel of it.
      edges.AddContour(fixed, count, [&](uint32_t j, uint32_t k) {
        return 0.5 * points[2 * j] + 0.5 * points[2 * k] < w;
      });
      return;
    }
  }
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t k = j + 1 < count ? j + 1 : 0;
    ClipEdgeToWindow(window, xy[2 * j], xy[2 * j + 1], xy[2 * k], xy[2 * k + 1], edges);
  }
}

}  // namespace vexil::raster
