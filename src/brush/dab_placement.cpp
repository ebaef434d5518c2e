// One brush position becomes one dab with raised opacity (small brushes) or
// a ring of six satellite dabs followed by the central one (larger brushes).
#include <cmath>

#include "src/brush/painter.h"
#include "src/brush/truncate.h"

namespace {

constexpr float kSatelliteSpread = 0.8999999761581421f;  // 0.9

}  // namespace

void Painter::PlaceDab(Point2 p) {
  // No usable diameter, no dab: 20 / d and the spacing are undefined.
  if (!BrushIsUsable()) return;
  const float d = brushDiameter;
  Vec4 color{brushColor.r, brushColor.g, brushColor.b, brushOpacity};
  const float h = brushRadius * 0.5f;

  float lifeSteps = static_cast<float>(baseLife);
  if (d < 50.0f) {
    lifeSteps = static_cast<float>(baseLife) * (d / 50.0f);
    if (lifeSteps < 5.0f) lifeSteps = 5.0f;
  }
  const int32_t life = SaturatingTrunc(lifeSteps);

  float vertices = 25.0f;
  if (d < 20.0f) {
    const float k = std::ceil(20.0f / d);
    vertices = 25.0f / k;
    if (vertices < 5.0f) vertices = 5.0f;
  }
  if (d > 100.0f) vertices = d / 100.0f * 1.5f * vertices;
  // Beyond the cap (a diameter above 10922) the outline keeps kMaxVertexCount
  // vertices rather than growing without bound.
  const int32_t vertexCount = vertices >= static_cast<float>(kMaxVertexCount)
                                  ? kMaxVertexCount
                                  : static_cast<int32_t>(vertices);

  PaintLayer& layer = *liveLayer;
  if (d > 10.0f) {
    const float across = kSatelliteSpread * h;
    const float along = 0.5f * h;
    const Point2 offsets[6] = {{0.0f, h},       {0.0f, -h},     {across, along},
                               {across, -along}, {-across, along}, {-across, -along}};
    for (const Point2& offset : offsets) layer.DepositDab(p, offset, h, vertexCount, life, color);
  } else {
    const float clear = 1.0f - brushOpacity;
    const float clearRaised = static_cast<float>(std::pow(static_cast<double>(clear), 6.0));
    color.w = 1.0f - clearRaised;
  }
  layer.DepositDab(p, Point2{0.0f, 0.0f}, h, vertexCount, life, color);
}
