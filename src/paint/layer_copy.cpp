// The copy of a layer and its renewal, in a file of their own: the binary
// reader renews one at every stroke start, and the benchmarks measure the
// reader without it by linking a stand-in for these two functions.
#include "src/paint/paint_layer.h"
#include "src/paint/paint_layer_p.h"

namespace {

void CopyNoise(PaintLayer& to, const PaintLayer& from) {
  for (int32_t i = 0; i < kNoiseRows; ++i) {
    to.resistanceNoise[i] = from.resistanceNoise[i];
    to.jitterNoise[i] = from.jitterNoise[i];
    to.shapeNoiseX[i] = from.shapeNoiseX[i];
    to.shapeNoiseY[i] = from.shapeNoiseY[i];
  }
}

}  // namespace

PaintLayer::PaintLayer(const PaintLayer& source) : blobs(source.blobs), wetMap_(source.Wetness()) {
  // First what may fail: a constructor that raises leaves no destructor to
  // let the shape noise go.
  colorSpace = NewLayerColorSpace();
  CopySettingsFrom(source);
}

void PaintLayer::CopySettingsFrom(const PaintLayer& source) noexcept {
  width = source.width;
  height = source.height;
  finishedCount = source.finishedCount;
  mapScale = source.mapScale;
  wetDivisor = source.wetDivisor;
  wetPeak = source.wetPeak;
  lastWetPoint = source.lastWetPoint;
  flushing = false;
  noiseCursor = source.noiseCursor;
  stepWorkers = source.stepWorkers;
  wetCount_ = source.wetCount_;
  CopyNoise(*this, source);
  Hold(source.shapeNoise_);
  Release(shapeNoise_);
  shapeNoise_ = source.shapeNoise_;
}

void PaintLayer::RenewCopy(std::unique_ptr<PaintLayer>& copy, const PaintLayer& source) {
  if (copy == nullptr) {
    copy = std::make_unique<PaintLayer>(source);
    return;
  }
  PaintLayer& to = *copy;
  try {
    // What may fail first: the blobs change only once nothing can.
    const WetMap& map = source.Wetness();
    to.blobs.RenewFrom(source.blobs);
    to.wettings_.clear();
    to.wetMap_.AssignShared(map);
  } catch (...) {
    copy.reset();
    throw;
  }
  // The rest as the copy constructor has it. The colour space stays: one of
  // the layer's own, as a copy makes.
  to.CopySettingsFrom(source);
  to.ForgetDabKinds();
  to.nextDabKind_ = 0;
  to.blobsChanged_ = NewBlobMark();
  to.blobsLeft_ = to.blobsChanged_;
}
