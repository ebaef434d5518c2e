#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "src/paint/paint_layer.h"
#include "tests/paint/quor_fixture.h"

namespace {

using DepositTest = QuorTest;

const Vec4 kColor{0.25f, 0.5f, 0.75f, 0.6f};

TEST_F(DepositTest, RefusesBrushPointsOffTheCanvasAndAcceptsTheFarEdges) {
  PaintLayer layer(768, 1024);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (Point2 off : {Point2{-0.001f, 10.0f}, Point2{10.0f, -0.001f}, Point2{768.01f, 10.0f},
                     Point2{10.0f, 1024.01f}, Point2{nan, 10.0f}, Point2{10.0f, nan}}) {
    layer.DepositDab(off, {0.0f, 0.0f}, 2.0f, 5, 5, kColor);
    EXPECT_TRUE(layer.blobs.empty()) << off.x << ", " << off.y;
    EXPECT_EQ(layer.noiseCursor, 0);
  }
  layer.DepositDab({768.0f, 1024.0f}, {0.0f, 0.0f}, 2.0f, 5, 5, kColor);
  EXPECT_EQ(layer.blobs.size(), 1u);
  EXPECT_EQ(layer.noiseCursor, 6);
  // Outlines that are no polygon, unbounded ones and lifeless blobs are not made.
  layer.DepositDab({10.0f, 10.0f}, {0.0f, 0.0f}, 2.0f, 2, 5, kColor);
  layer.DepositDab({10.0f, 10.0f}, {0.0f, 0.0f}, 2.0f, kMaxVertexCount + 1, 5, kColor);
  layer.DepositDab({10.0f, 10.0f}, {0.0f, 0.0f}, 2.0f, 5, 0, kColor);
  EXPECT_EQ(layer.blobs.size(), 1u);
  EXPECT_EQ(layer.noiseCursor, 6);
}

TEST_F(DepositTest, BuildsTheOutlineFromTheNoiseRowsInTurn) {
  PaintLayer layer(768, 1024);
  layer.noiseCursor = 40;
  const Point2 position{300.0f, 200.0f};
  const Point2 offset{3.0f, -2.0f};
  const float radius = 7.5f;
  layer.DepositDab(position, offset, radius, 25, 18, kColor);
  ASSERT_EQ(layer.blobs.size(), 1u);
  const PaintBlob& blob = layer.blobs[0];

  EXPECT_EQ(blob.vertexCount, 25);
  EXPECT_EQ(blob.life, 18);
  EXPECT_EQ(blob.radius, radius);
  EXPECT_EQ(blob.center.x, 300.0f);
  EXPECT_EQ(blob.center.y, 200.0f);
  EXPECT_EQ(blob.flow.x, 3.0f * layer.shapeNoiseX[40]);
  EXPECT_EQ(blob.flow.y, -2.0f * layer.shapeNoiseY[40]);
  // Vertex 0 reads the row after the flow's; sin 0 = 0.
  EXPECT_EQ(blob.vertices[0].x, radius * layer.shapeNoiseX[41] + position.x + offset.x);
  EXPECT_EQ(blob.vertices[0].y, position.y + offset.y);
  EXPECT_EQ(blob.vertices[0].z, 0.0f);
  EXPECT_EQ(blob.vertices[0].w, 1.0f);
  // θ = (2π × i) / n in float; vertex 6 of 25 reads row 47.
  const float theta = 2.0f * 3.1415927410125732f * 6.0f / 25.0f;
  const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
  const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
  EXPECT_EQ(blob.vertices[6].y, radius * s * layer.shapeNoiseY[47] + position.y + offset.y);
  EXPECT_EQ(blob.pushVectors[6].x, c * (1.33f * radius));
  EXPECT_EQ(blob.pushVectors[6].w, 0.0f);

  EXPECT_EQ(blob.initialAlpha, 0.6f);
  EXPECT_EQ(blob.color.w, 0.6f);
  EXPECT_EQ(blob.initialSpread, Spread(blob));
  EXPECT_GT(blob.initialSpread, 25.0f * 3.0f);  // includes the offset
  EXPECT_TRUE(blob.paint);
  EXPECT_EQ(layer.noiseCursor, 40 + 26);
  EXPECT_TRUE(layer.HasWetBlobs());

  // The same arguments again read later rows: another outline.
  const float firstX = blob.vertices[0].x;
  layer.DepositDab(position, offset, radius, 25, 18, kColor);
  EXPECT_NE(layer.blobs[1].vertices[0].x, firstX);
}

TEST_F(DepositTest, CursorWrapsAfterRow1023) {
  PaintLayer layer(768, 1024);
  layer.noiseCursor = 1000;
  layer.DepositDab({10.0f, 10.0f}, {0.0f, 0.0f}, 3.0f, 25, 5, kColor);
  EXPECT_EQ(layer.noiseCursor, 2);
  const PaintBlob& blob = layer.blobs[0];
  EXPECT_EQ(blob.flow.x, 0.0f);
  EXPECT_EQ(blob.flow.y, 0.0f);
  // The flow reads row 1000, vertex 22 row 1023, vertex 23 row 0, vertex 24 row 1.
  EXPECT_EQ(blob.vertices[24].x,
            static_cast<float>(3.0f * static_cast<float>(std::cos(static_cast<double>(
                                          2.0f * 3.1415927410125732f * 24.0f / 25.0f))) *
                               layer.shapeNoiseX[1]) +
                10.0f + 0.0f);
}

// Vertex i of a dab deposited with the cursor at `cursor`, by the formula:
// the flow reads row cursor, vertex i row cursor + 1 + i (mod 1024).
Vec4 ExpectedVertex(const float* noiseX, const float* noiseY, int32_t cursor, Point2 position,
                    Point2 offset, float radius, int32_t n, int32_t i) {
  const float theta = 2.0f * 3.1415927410125732f * static_cast<float>(i) / static_cast<float>(n);
  const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
  const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
  const int32_t row = (cursor + 1 + i) % 1024;
  return Vec4{radius * c * noiseX[row] + position.x + offset.x,
              radius * s * noiseY[row] + position.y + offset.y, 0.0f, 1.0f};
}

// Outlines are kept as their deposit's recipe until they are stepped, and
// dabs of one vertex count and radius share what does not depend on where
// they lie. Whatever is shared or evicted, every outline stays the one its
// deposit made: while compact, once stored, in a copy of the blob, in a
// copy of the layer that outlives its source, and after the noise changed.
TEST_F(DepositTest, OutlinesStayWhatTheirDepositMadeHoweverTheyAreKept) {
  struct Made {
    int32_t cursor;
    Point2 position, offset;
    float radius;
    int32_t n;
  };
  std::vector<Made> made;
  float noiseX[1024], noiseY[1024];
  auto layer = std::make_unique<PaintLayer>(768, 1024);
  std::copy(std::begin(layer->shapeNoiseX), std::end(layer->shapeNoiseX), noiseX);
  std::copy(std::begin(layer->shapeNoiseY), std::end(layer->shapeNoiseY), noiseY);
  // Six kinds of dab in turn, more than the deposit keeps at hand, twice.
  const float radii[] = {2.5f, 5.0f, 7.5f, 10.0f, 12.5f, 15.0f};
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < 6; ++k) {
      const Made m{layer->noiseCursor, {100.0f + 50.0f * k, 300.0f + round}, {1.5f, -0.5f * k},
                   radii[k], k % 2 == 0 ? 25 : 12};
      layer->DepositDab(m.position, m.offset, m.radius, m.n, 10, kColor);
      made.push_back(m);
    }
  }
  auto expectOutlines = [&](const PaintLayer& l, const char* when) {
    ASSERT_EQ(l.blobs.size(), made.size()) << when;
    for (std::size_t b = 0; b < made.size(); ++b) {
      const Made& m = made[b];
      const PaintBlob& blob = l.blobs[b];
      ASSERT_EQ(blob.vertices.size(), static_cast<std::size_t>(m.n)) << when;
      for (int32_t i = 0; i < m.n; ++i) {
        const Vec4 want =
            ExpectedVertex(noiseX, noiseY, m.cursor, m.position, m.offset, m.radius, m.n, i);
        const Vec4 got = blob.vertices[static_cast<std::size_t>(i)];
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0)
            << when << ": blob " << b << " vertex " << i;
        const float push = 1.33f * m.radius;
        EXPECT_EQ(blob.pushVectors[static_cast<std::size_t>(i)].y,
                  static_cast<float>(std::sin(static_cast<double>(2.0f * 3.1415927410125732f *
                                                                  static_cast<float>(i) /
                                                                  static_cast<float>(m.n)))) *
                      push)
            << when << ": blob " << b << " vertex " << i;
      }
    }
  };
  expectOutlines(*layer, "as deposited");

  // A copy of a blob, compact or stored, has the same outline.
  const PaintBlob compactCopy = layer->blobs[3];
  (void)layer->blobs[4].vertices.data();
  const PaintBlob storedCopy = layer->blobs[4];
  for (std::size_t i = 0; i < compactCopy.vertices.size(); ++i) {
    const Vec4 a = compactCopy.vertices[i], b = layer->blobs[3].vertices[i];
    const Vec4 c = storedCopy.vertices[i], d = layer->blobs[4].vertices[i];
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
    EXPECT_EQ(std::memcmp(&c, &d, sizeof c), 0) << i;
  }
  // Storing the vertices changes none of them.
  for (const PaintBlob& blob : layer->blobs) (void)blob.vertices.data();
  expectOutlines(*layer, "stored");

  auto fresh = std::make_unique<PaintLayer>(768, 1024);
  for (int k = 0; k < 3; ++k)
    fresh->DepositDab(made[k].position, made[k].offset, made[k].radius, made[k].n, 10, kColor);
  auto copied = std::make_unique<PaintLayer>(*fresh);
  fresh.reset();
  made.resize(3);
  expectOutlines(*copied, "in a copy whose source is gone");
  copied->GenerateNoise(7);
  expectOutlines(*copied, "after new noise");
}

}  // namespace
