#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/quor/quor_testing.h"
#include "src/brush/painter.h"
#include "src/paint/paint_layer.h"
#include "tests/paint/layer_equality.h"
#include "tests/paint/quor_fixture.h"

namespace {

using LayerSharing = QuorTest;

constexpr int32_t kSize = 200;

// Paint on wet canvas across several map tiles; some blobs finish, some stay wet.
void Before(PaintLayer& layer) {
  layer.WetDisc({60.0f, 60.0f}, 50.0f);
  layer.lastWetPoint = {60.0f, 60.0f};
  layer.WetSegment({140.0f, 90.0f}, 30.0f);
  layer.DepositDab({60.0f, 60.0f}, {0.0f, 0.0f}, 7.5f, 25, 2, {0.1f, 0.2f, 0.3f, 0.8f});
  layer.DepositDab({70.0f, 64.0f}, {3.0f, -2.0f}, 6.0f, 12, 9, {0.5f, 0.5f, 0.5f, 1.0f});
  layer.DepositDab({130.0f, 88.0f}, {0.0f, 0.0f}, 9.0f, 25, 9, {0.9f, 0.1f, 0.1f, 0.6f});
  for (int i = 0; i < 3; ++i) layer.Step({0.0f, 0.0f});
  layer.DryMap();
}

struct Change {
  const char* name;
  void (*apply)(PaintLayer&);
};

const Change kChanges[] = {
    {"deposit", [](PaintLayer& l) {
       l.DepositDab({66.0f, 62.0f}, {0.0f, 0.0f}, 8.0f, 20, 4, {0.3f, 0.6f, 0.2f, 0.7f});
     }},
    {"step", [](PaintLayer& l) { l.Step({0.5f, 0.25f}); }},
    {"wetting", [](PaintLayer& l) {
       l.WetSegment({64.0f, 150.0f}, 40.0f);  // over tiles the copy shares
       l.WetDisc({65.0f, 65.0f}, 12.0f);
     }},
    {"dry", [](PaintLayer& l) {
       for (int i = 0; i < 3; ++i) l.DryMap();
     }},
};

// A change on either side of a copy shows only on that side: each side then
// equals a layer that was built, independently, by its own history.
TEST_F(LayerSharing, EachSideOfACopyKeepsItsOwnChanges) {
  for (const Change& change : kChanges) {
    for (bool onCopy : {false, true}) {
      SCOPED_TRACE(std::string(change.name) + (onCopy ? " on the copy" : " on the source"));
      PaintLayer source(kSize, kSize);
      Before(source);
      PaintLayer copy(source);
      change.apply(onCopy ? copy : source);
      // Both sides go on alike afterwards: shared and private parts mixed.
      for (PaintLayer* side : {&source, &copy}) {
        side->Step({0.0f, 0.0f});
        side->WetSegment({30.0f, 30.0f}, 20.0f);
      }

      PaintLayer unchanged(kSize, kSize);
      Before(unchanged);
      PaintLayer changed(kSize, kSize);
      Before(changed);
      change.apply(changed);
      for (PaintLayer* side : {&unchanged, &changed}) {
        side->Step({0.0f, 0.0f});
        side->WetSegment({30.0f, 30.0f}, 20.0f);
      }
      ExpectSameLayer(onCopy ? copy : source, changed);
      ExpectSameLayer(onCopy ? source : copy, unchanged);
    }
  }
}

// Each layer holding a blob holds one reference on its paint, whether the
// blob's storage is shared or not.
TEST_F(LayerSharing, PaintIsCountedOncePerHoldingLayer) {
  auto source = std::make_unique<PaintLayer>(kSize, kSize);
  Before(*source);
  void* wetPaint = source->blobs[2].paint.Get();  // still wet: a step unshares it
  void* finishedPaint = source->blobs[0].paint.Get();
  EXPECT_EQ(QuorTestingRefCount(wetPaint), 1);
  {
    PaintLayer copy(*source);
    EXPECT_EQ(QuorTestingRefCount(wetPaint), 2);
    EXPECT_EQ(QuorTestingRefCount(finishedPaint), 2);
    copy.Step({0.0f, 0.0f});
    EXPECT_EQ(QuorTestingRefCount(wetPaint), 2);
    PaintLayer second(copy);
    EXPECT_EQ(QuorTestingRefCount(finishedPaint), 3);
    source.reset();
    EXPECT_EQ(QuorTestingRefCount(finishedPaint), 2);
    EXPECT_EQ(QuorTestingRefCount(wetPaint), 2);
    copy.PruneFinished(65535);
    EXPECT_EQ(QuorTestingRefCount(finishedPaint), 1);
  }
}

// The binary reader's rhythm: a fresh snapshot at every stroke start, the
// previous one destroyed, the stroke's deposits and steps on the live layer.
// The storage of the blobs the old snapshots held is used again for blobs of
// other sizes; the live layer must still equal one replayed without copies,
// the last snapshot the state at its stroke start, and every paint be
// counted once per layer that holds it.
TEST_F(LayerSharing, SnapshotsRenewedAtEveryStrokeChangeNothing) {
  auto stroke = [](PaintLayer& layer, int k) {
    const float x = 40.0f + 15.0f * static_cast<float>(k);
    layer.WetSegment({x, 120.0f}, 24.0f);
    // Outlines of 6 to 34 vertices: pooled storage of every size comes back.
    layer.DepositDab({x, 118.0f}, {1.0f, -1.0f}, 5.0f + 2.0f * static_cast<float>(k % 4),
                     6 + 4 * k, 3 + k % 3, {0.2f, 0.3f, 0.7f, 0.5f});
    for (int i = 0; i < 1 + k % 3; ++i) layer.Step({0.25f, 0.0f});
    if (k % 3 == 2) layer.PruneFinished(65535);
  };
  constexpr int kStrokes = 8;
  PaintLayer live(kSize, kSize);
  PaintLayer alone(kSize, kSize);
  PaintLayer untilLastStart(kSize, kSize);
  for (PaintLayer* layer : {&live, &alone, &untilLastStart}) Before(*layer);
  std::unique_ptr<PaintLayer> snapshot;
  for (int k = 0; k < kStrokes; ++k) {
    snapshot.reset();
    snapshot = std::make_unique<PaintLayer>(live);
    stroke(live, k);
    stroke(alone, k);
    if (k < kStrokes - 1) stroke(untilLastStart, k);
  }
  ExpectSameLayer(live, alone);
  ExpectSameLayer(*snapshot, untilLastStart);  // what an undo brings back

  for (const PaintBlob& blob : live.blobs) {
    int32_t holders = 1;
    for (const PaintBlob& kept : snapshot->blobs) holders += kept.paint.Get() == blob.paint.Get();
    EXPECT_EQ(QuorTestingRefCount(blob.paint.Get()), holders);
  }
}

// A snapshot renewed in place (PaintLayer::RenewCopy, reusing what it still
// shares with the live layer) against one made afresh at every stroke start,
// through strokes that step, finish and prune blobs, undos and redos that
// swap the layers, from no snapshot and from an unrelated layer: both sides
// alike after every stroke, the tiles shared alike, and every paint counted
// once per layer that holds it.
TEST_F(LayerSharing, RenewedSnapshotsEqualFreshCopiesThroughUndoAndRedo) {
  auto stroke = [](PaintLayer& layer, int k) {
    const float x = 40.0f + 13.0f * static_cast<float>(k % 9);
    layer.WetSegment({x, 60.0f + 9.0f * static_cast<float>(k % 5)}, 26.0f);
    layer.DepositDab({x, 62.0f}, {1.0f, -1.0f}, 4.0f + 3.0f * static_cast<float>(k % 3), 8 + 5 * (k % 4),
                     2 + k % 4, {0.2f, 0.1f * static_cast<float>(k % 7), 0.7f, 0.5f});
    layer.DepositDab({x + 30.0f, 120.0f}, {0.0f, 2.0f}, 6.0f, 16, 1 + k % 2, {0.9f, 0.3f, 0.1f, 0.8f});
    for (int i = 0; i < 1 + k % 3; ++i) layer.Step({0.25f, -0.125f});
    if (k % 5 == 3) layer.DryMap();
  };
  for (const bool fromUnrelated : {false, true}) {
    SCOPED_TRACE(fromUnrelated ? "first renewed from an unrelated layer" : "first made afresh");
    auto live = std::make_unique<PaintLayer>(kSize, kSize);
    auto fresh = std::make_unique<PaintLayer>(kSize, kSize);
    Before(*live);
    Before(*fresh);
    std::unique_ptr<PaintLayer> renewed, copied;
    if (fromUnrelated) {
      renewed = std::make_unique<PaintLayer>(kSize, kSize);
      Before(*renewed);
    }
    for (int k = 0; k < 14; ++k) {
      SCOPED_TRACE("stroke " + std::to_string(k));
      // The reader's stroke start: finished blobs flushed, then the snapshot.
      live->PruneFinished(k % 2 == 0 ? 65535 : 1);
      fresh->PruneFinished(k % 2 == 0 ? 65535 : 1);
      PaintLayer::RenewCopy(renewed, *live);
      copied.reset();
      copied = std::make_unique<PaintLayer>(*fresh);
      ExpectSameLayer(*renewed, *copied);
      EXPECT_EQ(renewed->Wetness().SharedTileCount(), copied->Wetness().SharedTileCount());
      stroke(*live, k);
      stroke(*fresh, k);
      if (k % 4 == 1 || k % 4 == 2) {  // an undo, and a redo after it
        std::swap(live, renewed);
        std::swap(fresh, copied);
      }
      ExpectSameLayer(*live, *fresh);
      ExpectSameLayer(*renewed, *copied);
      for (const PaintLayer* layer : {live.get(), renewed.get()}) {
        for (const PaintBlob& blob : layer->blobs) {
          int32_t holders = 0;
          for (const PaintLayer* other : {live.get(), renewed.get()})
            for (const PaintBlob& held : other->blobs) holders += held.paint.Get() == blob.paint.Get();
          EXPECT_EQ(QuorTestingRefCount(blob.paint.Get()), holders);
        }
      }
    }
  }
}

// The binary reader's undo: a stroke that wrote into tiles and blobs the
// snapshot shares is taken back, and redone, to the bit.
class UndoAfterSharedStroke : public LayerSharing {
 protected:
  static void Brush(Painter& p, float diameter, float r) {
    p.brushDiameter = diameter;
    p.brushRadius = diameter / 2.0f;
    p.brushOpacity = 0.6f;
    p.brushColor = {r, 0.4f, 0.2f};
  }
  static void FirstStroke(Painter& p) {
    Brush(p, 30.0f, 0.9f);
    p.BeginStroke({100.0f, 100.0f});
    for (int i = 1; i <= 12; ++i) p.AddPoint({100.0f + 12.0f * i, 100.0f + 5.0f * (i % 3)});
    p.liveLayer->Step({0.0f, 0.0f});
  }
  static void SecondStroke(Painter& p) {
    Brush(p, 22.0f, 0.1f);
    p.BeginStroke({160.0f, 60.0f});  // crosses the first stroke while its blobs are wet
    for (int i = 1; i <= 8; ++i) p.AddPoint({160.0f + 3.0f * i, 60.0f + 14.0f * i});
    p.liveLayer->Step({0.0f, 0.0f});
    p.liveLayer->DryMap();
  }
  TestCanvas canvas{16, 16};
};

TEST_F(UndoAfterSharedStroke, UndoAndRedoRestoreEachLayerExactly) {
  Painter painter(1024, 768, canvas.Port());
  FirstStroke(painter);
  painter.snapshotLayer = std::make_unique<PaintLayer>(*painter.liveLayer);  // at the stroke start
  SecondStroke(painter);

  Painter onlyFirst(1024, 768, canvas.Port());
  FirstStroke(onlyFirst);
  Painter both(1024, 768, canvas.Port());
  FirstStroke(both);
  SecondStroke(both);

  std::swap(painter.liveLayer, painter.snapshotLayer);  // undo
  ExpectSameLayer(*painter.liveLayer, *onlyFirst.liveLayer);
  // Work on the restored layer leaves the undone stroke's layer untouched.
  painter.liveLayer->Step({0.0f, 0.0f});
  painter.liveLayer->WetDisc({170.0f, 80.0f}, 40.0f);
  ExpectSameLayer(*painter.snapshotLayer, *both.liveLayer);
  std::swap(painter.liveLayer, painter.snapshotLayer);  // redo
  ExpectSameLayer(*painter.liveLayer, *both.liveLayer);
}

}  // namespace
