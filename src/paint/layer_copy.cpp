// The copy of a layer, in a file of its own: the binary reader makes one at
// every stroke start, and the benchmarks measure the reader without it by
// linking a stand-in for this one function.
#include "src/paint/paint_layer.h"
#include "src/paint/paint_layer_p.h"

PaintLayer::PaintLayer(const PaintLayer& source)
    : blobs(source.blobs),
      width(source.width),
      height(source.height),
      finishedCount(source.finishedCount),
      mapScale(source.mapScale),
      wetDivisor(source.wetDivisor),
      wetPeak(source.wetPeak),
      lastWetPoint(source.lastWetPoint),
      flushing(false),
      noiseCursor(source.noiseCursor),
      stepWorkers(source.stepWorkers),
      wetMap_(source.Wetness()),
      wetCount_(source.wetCount_) {
  for (int32_t i = 0; i < kNoiseRows; ++i) {
    resistanceNoise[i] = source.resistanceNoise[i];
    jitterNoise[i] = source.jitterNoise[i];
    shapeNoiseX[i] = source.shapeNoiseX[i];
    shapeNoiseY[i] = source.shapeNoiseY[i];
  }
  colorSpace = NewLayerColorSpace();
  Hold(source.shapeNoise_);
  shapeNoise_ = source.shapeNoise_;
}

