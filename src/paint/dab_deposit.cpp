// One dab of the brush becomes one blob: a ring of vertices around the dab
// centre roughened by the shape noise, an outward push per vertex, a flow, a
// life and a constant paint (1.0, r, g, b) in the layer's colour space.
#include <bit>
#include <cmath>
#include <cstdint>

#include "src/paint/paint_layer.h"

namespace {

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

  const DabKind& kind = KindOfDab(vertexCount, radius);
  PaintBlob blob;
  blob.vertexCount = vertexCount;
  blob.pushVectors = kind.pushVectors;
  blob.center = Vec4{position.x, position.y, 0.0f, 0.0f};
  blob.flow = Vec4{offset.x, offset.y, 0.0f, 0.0f};
  blob.radius = radius;
  blob.life = life;

  const int32_t flowRow = NextNoiseRow();
  blob.flow.x = blob.flow.x * shapeNoiseX[flowRow];
  blob.flow.y = blob.flow.y * shapeNoiseY[flowRow];

  // Vertex i reads shape-noise row noiseCursor + i: the outline keeps its
  // first row, and the cursor moves on past all of them.
  blob.vertices = BlobOutline(kind.recipe, position, offset, noiseCursor);
  noiseCursor = static_cast<int32_t>((static_cast<int64_t>(noiseCursor) + vertexCount) % kNoiseRows);

  blob.color = color;
  blob.initialSpread = Spread(blob);
  blob.initialAlpha = color.w;

  const float components[4] = {1.0f, color.x, color.y, color.z};
  blob.paint = Quor_T_NMT::NewConstantServer(colorSpace, components);

  blobs.Add(std::move(blob));
  ++wetCount_;
}

// The push vector of vertex i is (cos θi, sin θi, 0, 0) × 1.33 × radius,
// with θi as the outline recipe has it; the same for every dab of one
// vertex count and radius (the radius compared to the bit).
const PaintLayer::DabKind& PaintLayer::KindOfDab(int32_t vertexCount, float radius) {
  const uint32_t radiusBits = std::bit_cast<uint32_t>(radius);
  for (const DabKind& kind : dabKinds_) {
    if (kind.recipe != nullptr && kind.vertexCount == vertexCount && kind.radiusBits == radiusBits)
      return kind;
  }
  const OutlineRecipe* recipe = NewOutlineRecipe(vertexCount, radius, shapeNoise_);
  SharedVec4Array pushVectors;
  try {
    pushVectors = SharedVec4Array(static_cast<std::size_t>(vertexCount));
  } catch (...) {
    Release(recipe);
    throw;
  }
  Vec4* push = pushVectors.Writable();
  const float scale = kPushScale * radius;
  for (int32_t i = 0; i < vertexCount; ++i) {
    const float c = recipe->ring[2 * i];
    const float s = recipe->ring[2 * i + 1];
    push[i] = Vec4{c, s, 0.0f, 0.0f} * scale;
  }
  DabKind& kind = dabKinds_[nextDabKind_];
  nextDabKind_ = (nextDabKind_ + 1) % kDabKinds;
  Release(kind.recipe);
  kind.vertexCount = vertexCount;
  kind.radiusBits = radiusBits;
  kind.pushVectors = std::move(pushVectors);
  kind.recipe = recipe;
  return kind;
}
