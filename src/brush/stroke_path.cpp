// The stroke path: a stroke start and a sequence of stroke points become a
// walk of the brush, straight where the points lie close together and along
// a Catmull-Rom segment where they lie far apart, with a dab at every spacing
// distance and the live layer's map wetted along the way.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "src/brush/float_run.h"
#include "src/brush/painter.h"

namespace {

// A step spanning more than 2^18 spacings (n above 2^20) lies outside any
// document a person paints: it is a jump of more than 2^16 brush diameters,
// 65536 canvas units for a diameter of 1 and 4096 for 1/16. Such a step — or
// one whose count is infinite — walks straight instead: the curve would take
// more than a million short walks, and from about 2^24 on its t stops
// decreasing and the loop never ends.
constexpr float kMaxCurveSteps = 1048576.0f;

// A curve with a control point more than this far outside the canvas also
// walks straight. Such points lie far beyond any painting, and the curve
// through them would spend its many short walks re-wetting the map near its
// slow end (a diameter-3000 brush with a point 2e8 units away took seconds).
constexpr float kCurveMargin = 65536.0f;

// (A NaN point is not "far": its curve count is NaN and the curve does not
// run, as written.)
bool FarOutside(Point2 q, float width, float height) {
  return q.x < -kCurveMargin || q.x > width + kCurveMargin || q.y < -kCurveMargin ||
         q.y > height + kCurveMargin;
}

// A walk of length 0 places at most this many overdue dabs on its point; the
// rest are dropped, the running sums still replayed. Dabs fall overdue when
// the diameter shrinks within a stroke (a few hundred at most for a painted
// stroke) or after a brush of no usable diameter walked on, which may carry
// any distance (2e9 units owed 2.6e7 dabs, which filled the memory).
constexpr uint64_t kMaxOverdueDabs = 4096;

// Walks with fewer dabs than this run the plain loop; longer ones first
// skip, exactly, the dabs that would land off the canvas.
constexpr float kSkipWorthwhile = 64.0f;

// |b − a| the one way the stroke path measures it: dx² added to 0, then dy²,
// then the root, each rounded to float.
float Distance(Point2 b, Point2 a) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  float sum = 0.0f;
  sum += dx * dx;
  sum += dy * dy;
  return std::sqrt(sum);
}

bool Finite(Point2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// One straight walk's dabs: index k sits at next_k = spacing + k spacings
// (each sum rounded) along the segment, and the walk goes on while
// total_k = total − k spacings (each rounded) is at least the spacing.
class DabWalk {
 public:
  DabWalk(Painter& painter, Point2 to, float seg, float total, float spacing)
      : painter_(painter),
        from_(painter.lastPoint),
        to_(to),
        carried_(painter.carriedDistance),
        seg_(seg),
        spacing_(spacing),
        total_(total),
        next_(spacing) {}

  // Places the dabs and returns the total left over: the new carried distance.
  float Run() {
    if (!(total_ >= spacing_)) return total_;
    if (!(seg_ > 0.0f) && OnCanvas(to_)) {
      PlainLoop(std::numeric_limits<float>::infinity(), kMaxOverdueDabs);
      if (total_ >= spacing_) total_ = RunFloatSteps(total_, -spacing_, spacing_, UINT64_MAX).value;
      return total_;
    }
    if (total_ / spacing_ > kSkipWorthwhile && SkipOffCanvas()) return total_;
    PlainLoop(std::numeric_limits<float>::infinity());
    return total_;
  }

 private:
  // Where dab `next` lies. A walk of length 0 has no direction: its dabs (due
  // only when the carried distance reached the spacing) sit on its one point.
  Point2 DabPosition(float t) const {
    if (!(seg_ > 0.0f)) return to_;
    const float u = 1.0f - t;
    return Point2{to_.x * t + from_.x * u, to_.y * t + from_.y * u};
  }
  float Parameter(float next) const {
    if (!(seg_ > 0.0f)) return 0.0f;
    return (next - carried_) / seg_;
  }

  // The written loop, until total drops below the spacing, a step leaves it
  // unchanged (a walk of more than about 2^24 spacings would never end: it
  // ends after that dab), or t passes tLast (the dabs beyond are all off the
  // canvas: the rest is fast-forwarded).
  void PlainLoop(double tLast, uint64_t maxDabs = UINT64_MAX) {
    for (uint64_t placed = 0; total_ >= spacing_ && placed < maxDabs; ++placed) {
      const float t = Parameter(next_);
      if (t > tLast) {
        total_ = RunFloatSteps(total_, -spacing_, spacing_, UINT64_MAX).value;
        return;
      }
      painter_.PlaceDab(DabPosition(t));
      const float remaining = total_ - spacing_;
      next_ = next_ + spacing_;
      if (remaining == total_) return;
      total_ = remaining;
    }
  }

  bool OnCanvas(Point2 p) const {
    const PaintLayer& layer = *painter_.liveLayer;
    return p.x >= 0.0f && p.y >= 0.0f && p.x <= static_cast<float>(layer.width) &&
           p.y <= static_cast<float>(layer.height);
  }

  // Skips the dabs before and after the stretch of the walk that comes near
  // the canvas; returns true when it has finished the walk. Every skipped dab
  // would have been refused by the deposit (its brush point lies off the
  // canvas by more than any rounding of its position), so the layer ends the
  // same, and the running sums are fast-forwarded to the bit.
  bool SkipOffCanvas() {
    if (!Finite(from_) || !Finite(to_) || !std::isfinite(carried_) || !std::isfinite(total_) ||
        !std::isfinite(seg_)) {
      return false;
    }
    const FloatRun all = RunFloatSteps(total_, -spacing_, spacing_, UINT64_MAX);
    const float finalTotal = all.value;
    const uint64_t count = all.steps;  // dabs the written loop places

    if (!(seg_ > 0.0f)) {
      // Every dab sits on the end point.
      if (OnCanvas(to_)) return false;
      total_ = finalTotal;
      return true;
    }

    // t is non-decreasing along the walk; bound it by the first and last dab.
    const float tFirst = Parameter(next_);
    const float lastNext = RunFloatSteps(next_, spacing_, std::numeric_limits<double>::infinity(),
                                         count - 1)
                               .value;
    const float tLastDab = Parameter(lastNext);
    const double tBound = std::max({1.0, std::fabs(static_cast<double>(tFirst)),
                                    std::fabs(static_cast<double>(tLastDab))});
    // The computed position differs from the line through from and to at the
    // same t by a few float roundings; this margin dwarfs them.
    const double magnitude = std::fabs(static_cast<double>(from_.x)) + std::fabs(from_.y) +
                             std::fabs(static_cast<double>(to_.x)) + std::fabs(to_.y) + 1.0;
    const double margin = 0x1p-16 * magnitude * 2.0 * tBound;

    const PaintLayer& layer = *painter_.liveLayer;
    double tA = -std::numeric_limits<double>::infinity();
    double tB = std::numeric_limits<double>::infinity();
    auto clip = [&](double start, double end, double limit) {
      // start + t (end − start) within [−margin, limit + margin]
      const double delta = end - start;
      const double low = -margin - start;
      const double high = limit + margin - start;
      if (delta == 0.0) {
        if (low > 0.0 || high < 0.0) tA = std::numeric_limits<double>::infinity();
        return;
      }
      double a = low / delta, b = high / delta;
      if (a > b) std::swap(a, b);
      tA = std::max(tA, a);
      tB = std::min(tB, b);
    };
    clip(from_.x, to_.x, static_cast<double>(layer.width));
    clip(from_.y, to_.y, static_cast<double>(layer.height));
    if (!(tA <= tB) || tA > tLastDab || tB < tFirst) {
      // The walk never comes near the canvas: no dab of it is accepted.
      total_ = finalTotal;
      return true;
    }

    if (tA > tFirst) {
      // Dabs whose next lies below this all have t < tA.
      const double seg = seg_;
      const double entry = static_cast<double>(carried_) + tA * seg;
      const double slack = 0x1p-16 * (std::fabs(static_cast<double>(carried_)) +
                                      std::fabs(tA * seg) + seg);
      const FloatRun skipped = RunFloatSteps(next_, spacing_, entry - slack, count - 1);
      if (skipped.stuck) {
        total_ = finalTotal;
        return true;
      }
      next_ = skipped.value;
      total_ = RunFloatSteps(total_, -spacing_, -std::numeric_limits<double>::infinity(),
                             skipped.steps)
                   .value;
    }
    PlainLoop(tB);
    return true;
  }

  Painter& painter_;
  const Point2 from_;
  const Point2 to_;
  const float carried_;
  const float seg_;
  const float spacing_;
  float total_;
  float next_;
};

}  // namespace

void Painter::BeginStroke(Point2 p) {
  lastPoint = p;
  carriedDistance = 0.0f;
  PlaceDab(p);
  liveLayer->WetDisc(p, BrushIsUsable() ? brushDiameter : 0.0f);
  for (Point2& h : history) h = p;
}

void Painter::AddPoint(Point2 p) {
  history[3] = history[2];
  history[2] = history[1];
  history[1] = history[0];
  history[0] = p;
  // A brush without a usable diameter behaves as an infinitely spaced one:
  // every step is straight and places nothing.
  if (!BrushIsUsable()) {
    WalkTo(p);
    return;
  }
  const float dist = Distance(p, lastPoint);
  const float spacing = Spacing();
  if (dist < 4.0f * spacing) {
    WalkTo(p);
    return;
  }
  const float n = 4.0f * dist / spacing;
  bool far = FarOutside(lastPoint, canvasWidth, canvasHeight);
  for (const Point2& h : history) far = far || FarOutside(h, canvasWidth, canvasHeight);
  if (n > kMaxCurveSteps || far) {
    WalkTo(p);
    return;
  }
  // A NaN n (a NaN point) makes t NaN: the loop does not run, as written.
  const float step = 1.0f / (n + 1.0f);
  float t = 1.0f - step;
  while (t >= 0.0f) {
    WalkTo(CurvePoint(t));
    t = t - step;
  }
}

void Painter::WalkTo(Point2 p) {
  const bool usable = BrushIsUsable();
  const float spacing = Spacing();
  liveLayer->WetSegment(p, usable ? brushDiameter : 0.0f);
  const float seg = Distance(p, lastPoint);
  float total = seg + carriedDistance;
  if (usable) total = DabWalk(*this, p, seg, total, spacing).Run();
  lastPoint = p;
  carriedDistance = total;
}

Point2 Painter::CurvePoint(float t) const {
  const float t2 = t * t;
  const float t3 = t2 * t;
  auto component = [&](float p0, float p1, float p2, float p3) {
    const float c0 = p1;
    const float c1 = 0.5f * (p2 - p0);
    const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float c3 = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
    return c2 * t2 + c3 * t3 + c1 * t + c0;
  };
  return Point2{component(history[0].x, history[1].x, history[2].x, history[3].x),
                component(history[0].y, history[1].y, history[2].y, history[3].y)};
}
