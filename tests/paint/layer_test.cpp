/*
 * Exercises PaintLayer as a whole: its starting state, the drying of its wet map, what a copy
 * shares with its source, the marks that tell when blobs change, and the release of library
 * objects. The copy test runs Paint with the same arguments on both layers and compares them
 * through ExpectSameLayer, so any state lost in copying shows up as a difference. QuorTest starts
 * the binding before the first layer is made.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/quor/quor_testing.h"
#include "src/paint/paint_layer.h"
#include "tests/paint/layer_equality.h"
#include "tests/paint/quor_fixture.h"

namespace {

using LayerTest = QuorTest;

// Deposits on wet canvas and steps: exercises the cursor, the map reads and
// the finishing of blobs.
void Paint(PaintLayer& layer, float shift) {
  // The disc covers both dabs and must be wet before the steps, which scale the vertices' movement
  // by the wetness below them.
  layer.WetDisc({100.0f + shift, 100.0f}, 60.0f);
  layer.DepositDab({100.0f + shift, 100.0f}, {0.0f, 0.0f}, 7.5f, 25, 3, {0.1f, 0.2f, 0.3f, 0.8f});
  layer.DepositDab({104.0f + shift, 98.0f}, {3.0f, -2.0f}, 5.0f, 12, 9, {0.5f, 0.5f, 0.5f, 1.0f});
  // Lives are 3 and 9, so four steps leave the first blob finished and the second with 5. On a new
  // layer the cursor ends at 162: 26 + 13 rows for the deposits, then 3 × 25 + 4 × 12 for the
  // steps.
  for (int i = 0; i < 4; ++i) layer.Step({0.0f, 0.0f});
}

TEST_F(LayerTest, NewLayerStartsEmptyAndDry) {
  PaintLayer layer(768, 1024);
  EXPECT_EQ(layer.width, 768);
  EXPECT_EQ(layer.height, 1024);
  EXPECT_EQ(layer.noiseCursor, 0);
  EXPECT_EQ(layer.finishedCount, 0);
  EXPECT_FALSE(layer.flushing);
  EXPECT_TRUE(layer.blobs.empty());
  EXPECT_FALSE(layer.HasWetBlobs());
  EXPECT_EQ(layer.mapScale, 1.0f);
  EXPECT_EQ(layer.wetDivisor, 255);
  EXPECT_EQ(layer.wetPeak, 255);
  EXPECT_TRUE(layer.colorSpace);
  ASSERT_EQ(layer.Wetness().Width(), 768);
  ASSERT_EQ(layer.Wetness().Height(), 1024);
  for (int32_t y = 0; y < 1024; ++y)
    for (int32_t x = 0; x < 768; ++x) ASSERT_EQ(layer.Wetness().At(x, y), 0);

  // Two layers made one after the other hold the same noise.
  PaintLayer second(16, 16);
  // The layers differ in size, so this also shows that the noise does not depend on width or
  // height.
  EXPECT_EQ(std::memcmp(layer.resistanceNoise, second.resistanceNoise, sizeof layer.resistanceNoise), 0);
  EXPECT_EQ(std::memcmp(layer.shapeNoiseY, second.shapeNoiseY, sizeof layer.shapeNoiseY), 0);
}

TEST_F(LayerTest, DryMapLowersEveryWetCellByOne) {
  PaintLayer layer(4, 2);
  layer.Wetness().Set(0, 0, 1);
  layer.Wetness().Set(1, 0, 255);
  layer.Wetness().Set(3, 1, 2);
  layer.DryMap();
  EXPECT_EQ(layer.Wetness().At(0, 0), 0);
  EXPECT_EQ(layer.Wetness().At(1, 0), 254);
  EXPECT_EQ(layer.Wetness().At(2, 0), 0);
  EXPECT_EQ(layer.Wetness().At(3, 1), 1);
  // The cell at (0, 0) is already 0 here and must stay there instead of going below.
  layer.DryMap();
  EXPECT_EQ(layer.Wetness().At(0, 0), 0);
}

// Drying skips what cannot be wet; the result must not show it.
TEST_F(LayerTest, DryingAfterWettingsAnywhereReachesEveryCell) {
  PaintLayer layer(300, 300);
  layer.WetDisc({20.0f, 20.0f}, 10.0f);
  // Wetting sets the centre to 255, so 254 dryings leave 1 and the next one reaches 0.
  for (int i = 0; i < 254; ++i) layer.DryMap();
  EXPECT_EQ(layer.Wetness().At(20, 20), 1);
  layer.DryMap();
  EXPECT_EQ(layer.Wetness().At(20, 20), 0);
  layer.WetDisc({250.0f, 280.0f}, 10.0f);
  // Sets the segment's start by hand, so it runs from (5, 290) to (290, 5), far from the disc that
  // has dried out.
  layer.lastWetPoint = {5.0f, 290.0f};
  layer.WetSegment({290.0f, 5.0f}, 4.0f);
  PaintLayer copy(layer);
  // The layer dries first. If the two shared writable cells, the copy would then read 253 instead
  // of 254.
  for (PaintLayer* l : {&layer, &copy}) {
    l->DryMap();
    EXPECT_EQ(l->Wetness().At(250, 280), 254);
    EXPECT_EQ(l->Wetness().At(5, 290), 254);
    EXPECT_EQ(l->Wetness().At(290, 5), 254);
    EXPECT_EQ(l->Wetness().At(20, 20), 0);
  }
}

TEST_F(LayerTest, CopyReplaysLikeItsSourceAndOutlivesIt) {
  auto source = std::make_unique<PaintLayer>(200, 200);
  Paint(*source, 0.0f);
  source->flushing = true;
  PaintLayer copy(*source);

  EXPECT_FALSE(copy.flushing);
  EXPECT_NE(copy.colorSpace.Get(), source->colorSpace.Get());
  // ExpectSameLayer compares flushing too, and a copy starts with it off.
  source->flushing = false;
  ExpectSameLayer(copy, *source);
  for (std::size_t i = 0; i < copy.blobs.size(); ++i)
    EXPECT_EQ(copy.blobs[i].paint.Get(), source->blobs[i].paint.Get());

  // The same deposits and steps give the same blobs.
  Paint(*source, 20.0f);
  Paint(copy, 20.0f);
  ExpectSameLayer(copy, *source);

  // A raw pointer that adds no reference: the count of 2 is one for each layer's blob, and drops
  // to 1 when the source goes.
  void* paint = copy.blobs[0].paint.Get();
  EXPECT_EQ(QuorTestingRefCount(paint), 2);
  source.reset();
  EXPECT_EQ(QuorTestingRefCount(paint), 1);
  TestCanvas canvas(200, 200);
  copy.Composite(canvas.Port(), 0, 1, 65535);
  EXPECT_TRUE(canvas.Painted(100, 100));
}

// What a tool that keeps frames of the blobs relies on: the marks move when
// blobs change or leave, stay for anything else, and are never shared.
TEST_F(LayerTest, BlobMarksMoveWhenBlobsChangeOrLeaveAndNeverRepeat) {
  PaintLayer layer(200, 200);
  struct Marks {
    uint64_t changed, left;
  };
  auto marks = [&] { return Marks{layer.BlobsChanged(), layer.BlobsLeft()}; };
  const Marks fresh = marks();
  layer.Step({0.0f, 0.0f});  // nothing wet: nothing changes
  layer.PruneFinished(100);  // nothing finished
  layer.WetDisc({100.0f, 100.0f}, 60.0f);
  layer.DepositDab({100.0f, 100.0f}, {0.0f, 0.0f}, 7.5f, 25, 3, {0.1f, 0.2f, 0.3f, 0.8f});
  layer.DepositDab({104.0f, 98.0f}, {3.0f, -2.0f}, 5.0f, 12, 9, {0.5f, 0.5f, 0.5f, 1.0f});
  layer.DryMap();
  EXPECT_EQ(marks().changed, fresh.changed);
  EXPECT_EQ(marks().left, fresh.left);

  // Holds each mark met so far. After the three steps below, seen[3] is the layer's mark after the
  // last step.
  std::vector<uint64_t> seen{fresh.changed};
  auto expectNew = [&](uint64_t mark) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), mark), 0);
    seen.push_back(mark);
  };
  for (int i = 0; i < 3; ++i) {  // the first blob finishes at the third step
    layer.Step({0.0f, 0.0f});
    expectNew(marks().changed);
    EXPECT_EQ(marks().left, fresh.left);
  }
  const PaintLayer copy(layer);
  expectNew(copy.BlobsChanged());
  // A copy starts with one new mark for both, unlike its source, where no blob has left yet.
  EXPECT_EQ(copy.BlobsLeft(), copy.BlobsChanged());
  EXPECT_EQ(marks().changed, seen[3]);  // copying changes nothing of the source

  layer.PruneFinished(0);  // allowed to drop none
  EXPECT_EQ(marks().changed, seen[3]);
  layer.PruneFinished(100);
  ASSERT_EQ(layer.blobs.size(), 1u);
  EXPECT_EQ(marks().changed, marks().left);
  expectNew(marks().left);
}

TEST_F(LayerTest, DestroyingALayerReleasesEverythingItMade) {
  QuorTestingCounters before, after;
  QuorTestingGetCounters(&before);
  {
    // Both layers must be gone before the second reading. The copy is destroyed first, while the
    // source still holds the paints they share.
    PaintLayer layer(200, 200);
    Paint(layer, 0.0f);
    PaintLayer copy(layer);
  }
  QuorTestingGetCounters(&after);
  EXPECT_EQ(after.liveObjects, before.liveObjects);
  EXPECT_EQ(after.overReleases, before.overReleases);
}

}  // namespace
