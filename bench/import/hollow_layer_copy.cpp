// Linked into the bench-only module DaublyAcquireNoSnapshot in place of the
// layer's copy and its renewal (src/paint/layer_copy.cpp): a "copy" that
// keeps nothing of its source, so that the binary reader's snapshot at every
// stroke start costs nothing. Only for documents without undo, whose snapshots are never shown:
// the image must equal the real module's.
#include "src/paint/paint_layer.h"

PaintLayer::PaintLayer(const PaintLayer& source)
    : width(source.width),
      height(source.height),
      finishedCount(0),
      mapScale(source.mapScale),
      wetDivisor(source.wetDivisor),
      wetPeak(source.wetPeak),
      lastWetPoint{0.0f, 0.0f},
      flushing(false),
      noiseCursor(0) {}

void PaintLayer::RenewCopy(std::unique_ptr<PaintLayer>& copy, const PaintLayer& source) {
  copy.reset();
  copy = std::make_unique<PaintLayer>(source);
}
