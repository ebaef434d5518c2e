// One dab of the brush becomes one blob: a ring of vertices around the dab
// centre roughened by the shape noise, an outward push per vertex, a flow, a
// life and a constant paint (1.0, r, g, b) in the layer's colour space.
#include <cmath>

#include "src/paint/paint_layer.h"

namespace {

constexpr float kPi = 3.1415927410125732f;
constexpr float kPushScale = 1.33f;

// The brush point must lie on the canvas, far edges included. Written as the
// positive test so that a NaN coordinate is refused rather than deposited.
bool OnCanvas(Point2 position, int32_t width, int32_t height) {
  return position.x >= 0.0f && position.y >= 0.0f && position.x <= static_cast<float>(width) &&
         position.y <= static_cast<float>(height);
}

}  // namespace

void PaintLayer::DepositDab(Point2 position, Point2 offset, float radius, int32_t vertexCount,
                            int32_t life, const Vec4& color) {
  if (!OnCanvas(position, width, height)) return;
  // Dab placement always asks for 5 to kMaxVertexCount vertices and a life of
  // at least 1; anything else would make an outline that is no polygon, an
  // unbounded allocation, or a blob finished without being counted, so it
  // deposits nothing.
  if (vertexCount < 3 || vertexCount > kMaxVertexCount || life < 1) return;

  PaintBlob blob;
  blob.vertexCount = vertexCount;
  blob.vertices.resize(static_cast<std::size_t>(vertexCount));
  blob.pushVectors = SharedVec4Array(static_cast<std::size_t>(vertexCount));
  Vec4* pushVectors = blob.pushVectors.Writable();
  blob.center = Vec4{position.x, position.y, 0.0f, 0.0f};
  blob.flow = Vec4{offset.x, offset.y, 0.0f, 0.0f};
  blob.radius = radius;
  blob.life = life;

  int32_t flowRow = NextNoiseRow();
  blob.flow.x = blob.flow.x * shapeNoiseX[flowRow];
  blob.flow.y = blob.flow.y * shapeNoiseY[flowRow];

  const float push = kPushScale * radius;
  const float count = static_cast<float>(vertexCount);
  for (int32_t i = 0; i < vertexCount; ++i) {
    float turn = 2.0f * kPi;
    float angle = turn * static_cast<float>(i);
    angle = angle / count;
    float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    int32_t row = NextNoiseRow();
    float x = radius * c;
    x = x * shapeNoiseX[row];
    x = x + position.x;
    x = x + offset.x;
    float y = radius * s;
    y = y * shapeNoiseY[row];
    y = y + position.y;
    y = y + offset.y;
    blob.vertices[static_cast<std::size_t>(i)] = Vec4{x, y, 0.0f, 1.0f};
    pushVectors[i] = Vec4{c, s, 0.0f, 0.0f} * push;
  }

  blob.color = color;
  blob.initialSpread = Spread(blob);
  blob.initialAlpha = color.w;

  const float components[4] = {1.0f, color.x, color.y, color.z};
  blob.paint = Quor_T_NMT::NewConstantServer(colorSpace, components);

  blobs.Add(std::move(blob));
  ++wetCount_;
}
