// One step of the wet-paint simulation: every wet blob's vertices creep over
// wet canvas along their push and the blob's flow, with jitter; moves are
// kept only where both neighbouring edges stay within twice the radius; the
// outline is re-spaced evenly along its length, the opacity follows the
// spread, and one step of life is used up.
#include <cmath>

#include "src/paint/paint_layer.h"

namespace {

constexpr float kPushWeight = 0.33329999446868896f;  // A
constexpr float kFlowWeight = 0.666700005531311f;    // B
constexpr float kWetWeight = 0.6000000238418579f;    // W
constexpr float kDriftRadius = 5.0f;

// trunc(v) lies in 0 … limit − 1 exactly when −1 < v < limit; NaN fails both.
inline bool CellIndex(float v, int32_t limit, int32_t& index) {
  if (!(v > -1.0f && v < static_cast<float>(limit))) return false;
  index = static_cast<int32_t>(v);
  return true;
}

// The signed map value under a point, 0 off the map.
inline float SampleWetness(const WetMap& map, float scale, const Vec4& point) {
  int32_t column, row;
  if (!CellIndex(point.x * scale, map.Width(), column)) return 0.0f;
  if (!CellIndex(point.y * scale, map.Height(), row)) return 0.0f;
  return static_cast<float>(map.At(column, row));
}

// k mod n for k >= 0: the re-spacing walk passes the end of the outline at
// most about once, so a subtraction almost always does.
inline int32_t Wrap(int32_t k, int32_t n) {
  if (k < n) return k;
  if (k < 2 * n) return k - n;
  return k % n;
}

}  // namespace

void PaintLayer::Step(Point2 drift) {
  // Finished blobs neither change nor draw noise: a layer without a wet blob
  // has nothing to do.
  if (wetCount_ == 0) return;
  for (std::size_t b = 0; b < blobs.items_.size(); ++b) {
    BlobList::Handle& blob = blobs.items_[b];
    if (blob.Get().life <= 0) continue;
    // A blob shared with a copy of the layer stops being shared here: either
    // the copy takes a copy of it and the step runs in place, or this layer
    // gets storage of its own and the step writes the new outline there from
    // the shared one, which the copy keeps (the outline is not copied first).
    const Vec4* from = blob.Get().vertices.data();
    PaintBlob& own = blob.MutableToRewrite();
    StepBlob(from, own, drift);
  }
}

void PaintLayer::StepBlob(const Vec4* from, PaintBlob& blob, Point2 drift) {
  const int32_t n = blob.vertexCount;
  const std::size_t count = static_cast<std::size_t>(n);
  Vec4* v = blob.vertices.data();
  const Vec4* push = blob.pushVectors.data();
  moves_.resize(count);
  segmentLengths_.resize(count);
  outline_.resize(count);
  Vec4* d = moves_.data();
  float* s = segmentLengths_.data();
  Vec4* u = outline_.data();
  const float divisor = static_cast<float>(wetDivisor);

  // Moves, from the positions at the start of the step.
  for (int32_t j = 0; j < n; ++j) {
    float f = SampleWetness(wetMap, mapScale, from[j]) / divisor;
    f = f * kWetWeight;
    const int32_t row = NextNoiseRow();
    const Vec4& resistance = resistanceNoise[row];
    const Vec4& jitter = jitterNoise[row];
    float mx = blob.flow.x * kFlowWeight;
    float px = push[j].x * kPushWeight;
    px = px / resistance.x;
    mx = mx + px;
    mx = mx * f;
    mx = mx + jitter.x;
    float my = blob.flow.y * kFlowWeight;
    float py = push[j].y * kPushWeight;
    py = py / resistance.y;
    my = my + py;
    my = my * f;
    my = my + jitter.y;
    const Vec4 m{mx, my, 0.0f, 0.0f};
    // A vertex moves only onto wet canvas, never off the map.
    d[j] = SampleWetness(wetMap, mapScale, from[j] + m) > 0.0f ? m : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    if (blob.radius > kDriftRadius) d[j] = d[j] + Vec4{drift.x, drift.y, 0.0f, 0.0f};
  }

  // Constrained application, as if in place: vertex i is compared with the
  // updated i − 1 and the not yet updated i + 1 (the last one with the
  // updated first). v and from are the same array or two; either way every
  // vertex of v is written here, from the updated ones and from.
  const float limit = 2.0f * blob.radius;
  for (int32_t i = 0; i < n; ++i) {
    const Vec4 prev = i == 0 ? from[n - 1] : v[i - 1];
    const Vec4 next = i < n - 1 ? from[i + 1] : (n > 1 ? v[0] : from[0]);
    const Vec4 start = from[i];
    const Vec4 c = start + d[i];
    v[i] = Length(c - prev) <= limit && Length(c - next) <= limit ? c : start;
  }

  // Even re-spacing along the perimeter.
  float perimeter = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    s[i] = Length(v[i == n - 1 ? 0 : i + 1] - v[i]);
    perimeter += s[i];
    u[i] = v[i];
  }
  const float spacing = perimeter / static_cast<float>(n);
  // An outline whose vertices all coincide (perimeter 0), or whose perimeter
  // is not finite, has no segment to place vertices on: it keeps its
  // vertices. Only a positive finite spacing lets the walk below advance.
  if (spacing > 0.0f && std::isfinite(spacing)) {
    float acc = 0.0f;
    int32_t k = 0;
    for (int32_t o = 1; o < n; ++o) {
      while (acc < spacing) {
        // Rounding can leave the last placement one segment short of the
        // end; the outline is closed, so the walk goes on around it.
        acc += s[Wrap(k, n)];
        ++k;
      }
      acc = acc - spacing;
      const int32_t last = Wrap(k - 1, n);
      const Vec4& from = u[last];
      const Vec4& to = u[Wrap(k, n)];
      float t = acc / s[last];
      t = 1.0f - t;
      const float rest = 1.0f - t;
      v[o] = from * rest + to * t;
    }
  }

  // Opacity follows the spread away from the brush point. 0 / 0 (an outline
  // that never left its centre) has not spread: full opacity.
  float ratio = blob.initialSpread / Spread(blob);
  if (!(ratio < 1.0f)) ratio = 1.0f;
  if (ratio < 0.0f) ratio = 0.0f;
  blob.color.w = blob.initialAlpha * ratio;

  blob.life -= 1;
  if (blob.life <= 0) {
    ++finishedCount;
    --wetCount_;
  }
}
