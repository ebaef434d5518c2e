#include <gtest/gtest.h>

#include <vector>

#include "platform/vexil/vexil_observer.h"
#include "platform/vexil/vexil_testing.h"
#include "src/graphics/errors.h"
#include "src/paint/paint_layer.h"
#include "tests/paint/quor_fixture.h"

namespace {

using CompositingTest = QuorTest;

const Vec4 kRed{1.0f, 0.0f, 0.0f, 1.0f};

// Blobs at x = 10, 30, 50, …; those with life 1 finish at the first step.
// lives "wffwf" gives [wet, finished, finished, wet, finished].
void MakeBlobs(PaintLayer& layer, const char* lives) {
  float x = 10.0f;
  for (const char* c = lives; *c; ++c, x += 20.0f)
    layer.DepositDab({x, 10.0f}, {0.0f, 0.0f}, 4.0f, 12, *c == 'w' ? 5 : 1, kRed);
  layer.Step({0.0f, 0.0f});
}

TEST_F(CompositingTest, FlushDrawsFinishedBlobsUpToMaxCount) {
  PaintLayer layer(120, 20);
  MakeBlobs(layer, "wff");
  TestCanvas canvas(120, 20);
  layer.flushing = true;
  layer.Composite(canvas.Port(), 0, 1, 1);
  EXPECT_FALSE(canvas.Painted(10, 10));
  EXPECT_TRUE(canvas.Painted(30, 10));
  EXPECT_FALSE(canvas.Painted(50, 10));

  // Outside a flush every blob is drawn, wet or finished; start and step
  // pick the blobs.
  TestCanvas all(120, 20);
  layer.flushing = false;
  layer.Composite(all.Port(), 1, 1, 65535);
  EXPECT_FALSE(all.Painted(10, 10));
  EXPECT_TRUE(all.Painted(30, 10));
  EXPECT_TRUE(all.Painted(50, 10));
  TestCanvas strided(120, 20);
  layer.Composite(strided.Port(), 0, 2, 65535);
  EXPECT_TRUE(strided.Painted(10, 10));
  EXPECT_FALSE(strided.Painted(30, 10));
  EXPECT_TRUE(strided.Painted(50, 10));
}

TEST_F(CompositingTest, NothingToDrawDrawsNothing) {
  PaintLayer layer(120, 20);
  TestCanvas canvas(120, 20);
  layer.Composite(canvas.Port(), 0, 1, 65535);  // empty layer
  MakeBlobs(layer, "ww");
  layer.Composite(canvas.Port(), 2, 1, 65535);  // start at the end
  layer.Composite(canvas.Port(), 0, 0, 65535);  // a step of 0 would never advance
  layer.flushing = true;
  layer.Composite(canvas.Port(), 0, 1, 65535);  // only wet blobs in a flush
  layer.PruneFinished(65535);
  EXPECT_EQ(layer.blobs.size(), 2u);
  for (int32_t x = 0; x < 120; ++x) ASSERT_FALSE(canvas.Painted(x, 10));
}

TEST_F(CompositingTest, PaintCarriesTheColourAndTheBlobItsOpacity) {
  PaintLayer layer(40, 40);
  layer.DepositDab({20.0f, 20.0f}, {0.0f, 0.0f}, 8.0f, 25, 5, {0.2f, 0.4f, 0.6f, 0.5f});
  TestCanvas canvas(40, 40);
  layer.Composite(canvas.Port(), 0, 1, 65535);
  // Source-over onto transparent black, premultiplied: A = 0.5, R = 0.1, …
  EXPECT_NEAR(canvas.At(20, 20, 0), 128, 1);
  EXPECT_NEAR(canvas.At(20, 20, 1), 26, 1);
  EXPECT_NEAR(canvas.At(20, 20, 2), 51, 1);
  EXPECT_NEAR(canvas.At(20, 20, 3), 77, 1);
}

struct Filled {
  std::vector<float> xy;
  std::vector<uint32_t> contourEnds;
  float argb[4];
  float alpha;
};

void RecordFill(void* user, const float* xy, uint32_t pointCount, const uint32_t* contourEnds,
                uint32_t contourCount, const float*, const float argb[4], float alpha) {
  Filled f{std::vector<float>(xy, xy + 2 * pointCount),
           std::vector<uint32_t>(contourEnds, contourEnds + contourCount),
           {argb[0], argb[1], argb[2], argb[3]},
           alpha};
  static_cast<std::vector<Filled>*>(user)->push_back(f);
}

class FillLog {
 public:
  FillLog() { VexilSetFillObserver(RecordFill, &fills); }
  ~FillLog() { VexilSetFillObserver(nullptr, nullptr); }
  std::vector<Filled> fills;
};

// Each blob is one closed polygon of its stored vertices, in list order,
// filled with its paint (1, r, g, b) at its current opacity — 0 included.
TEST_F(CompositingTest, EachBlobIsOnePolygonOfItsVerticesAtItsOpacity) {
  PaintLayer layer(120, 20);
  layer.DepositDab({10.0f, 10.0f}, {0.0f, 0.0f}, 4.0f, 12, 5, {0.2f, 0.4f, 0.6f, 0.0f});
  layer.DepositDab({30.0f, 10.0f}, {0.0f, 0.0f}, 3.0f, 7, 5, {0.9f, 0.8f, 0.7f, 0.25f});
  layer.Step({0.0f, 0.0f});
  TestCanvas canvas(120, 20);
  FillLog log;
  layer.Composite(canvas.Port(), 0, 1, 65535);
  ASSERT_EQ(log.fills.size(), 2u);
  for (std::size_t b = 0; b < 2; ++b) {
    const PaintBlob& blob = layer.blobs[b];
    const Filled& f = log.fills[b];
    ASSERT_EQ(f.xy.size(), 2u * blob.vertexCount);
    for (int32_t i = 0; i < blob.vertexCount; ++i) {
      EXPECT_EQ(f.xy[2 * i], blob.vertices[i].x);
      EXPECT_EQ(f.xy[2 * i + 1], blob.vertices[i].y);
    }
    EXPECT_EQ(f.contourEnds, std::vector<uint32_t>{static_cast<uint32_t>(blob.vertexCount)});
    EXPECT_EQ(f.argb[0], 1.0f);
    EXPECT_EQ(f.argb[1], blob.color.x);
    EXPECT_EQ(f.argb[2], blob.color.y);
    EXPECT_EQ(f.argb[3], blob.color.z);
    EXPECT_EQ(f.alpha, blob.color.w);
  }
  EXPECT_EQ(log.fills[0].alpha, 0.0f);
}

// A failing fill leaves Composite at once, as the library error; the blobs
// stay and flushing keeps its value.
TEST_F(CompositingTest, FailingFillRaisesTheLibraryError) {
  PaintLayer layer(120, 20);
  MakeBlobs(layer, "ff");
  TestCanvas canvas(120, 20);
  FillLog log;
  layer.flushing = true;
  VexilTestingSetFillError("Vexil", 7);
  EXPECT_THROW(layer.Composite(canvas.Port(), 0, 1, 65535), Quor_T_NMT::CQuorError);
  VexilTestingSetFillError(nullptr, 0);
  EXPECT_TRUE(log.fills.empty());
  EXPECT_TRUE(layer.flushing);
  EXPECT_EQ(layer.blobs.size(), 2u);
}

TEST_F(CompositingTest, PruneRemovesOnlyTheFirstRunOfFinishedBlobs) {
  PaintLayer layer(120, 20);
  MakeBlobs(layer, "wffwf");
  EXPECT_EQ(layer.finishedCount, 3);
  layer.PruneFinished(65535);
  ASSERT_EQ(layer.blobs.size(), 3u);
  EXPECT_GT(layer.blobs[0].life, 0);
  EXPECT_GT(layer.blobs[1].life, 0);
  EXPECT_LE(layer.blobs[2].life, 0);
  EXPECT_EQ(layer.blobs[2].center.x, 90.0f);
  EXPECT_EQ(layer.finishedCount, 1);

  // The remaining finished blob is drawn again by the next flush.
  TestCanvas canvas(120, 20);
  layer.flushing = true;
  layer.Composite(canvas.Port(), 0, 1, 65535);
  EXPECT_TRUE(canvas.Painted(90, 10));
  EXPECT_FALSE(canvas.Painted(10, 10));

  PaintLayer pair(120, 20);
  MakeBlobs(pair, "ff");
  pair.PruneFinished(1);
  ASSERT_EQ(pair.blobs.size(), 1u);
  EXPECT_EQ(pair.blobs[0].center.x, 30.0f);
  EXPECT_EQ(pair.finishedCount, 1);
}

}  // namespace
