#include "src/paint/paint_layer.h"

#include <cmath>

#include "src/paint/noise.h"

float Spread(const PaintBlob& blob) {
  float sum = 0.0f;
  for (const Vec4& v : blob.vertices) {
    sum += std::fabs(v.x - blob.center.x) + std::fabs(v.y - blob.center.y);
  }
  return sum;
}

namespace {

// Family 1 with option flags 3, the same colour space as the output image's.
Quor_T_NMT::ObjectRef NewLayerColorSpace() {
  return Quor_T_NMT::NewBaseColorSpace(1, true, true, false, false, false);
}

}  // namespace

PaintLayer::PaintLayer(int32_t width, int32_t height)
    : width(width),
      height(height),
      finishedCount(0),
      mapScale(1.0f),
      wetDivisor(255),
      wetPeak(255),
      lastWetPoint{0.0f, 0.0f},
      flushing(false),
      noiseCursor(0) {
  colorSpace = NewLayerColorSpace();
  wetMap = WetMap(width, height);
  GenerateNoise(0);
}

PaintLayer::PaintLayer(const PaintLayer& source)
    : blobs(source.blobs),
      width(source.width),
      height(source.height),
      finishedCount(source.finishedCount),
      wetMap(source.wetMap),
      mapScale(source.mapScale),
      wetDivisor(source.wetDivisor),
      wetPeak(source.wetPeak),
      lastWetPoint(source.lastWetPoint),
      flushing(false),
      noiseCursor(source.noiseCursor),
      wetCount_(source.wetCount_) {
  for (int32_t i = 0; i < kNoiseRows; ++i) {
    resistanceNoise[i] = source.resistanceNoise[i];
    jitterNoise[i] = source.jitterNoise[i];
    shapeNoiseX[i] = source.shapeNoiseX[i];
    shapeNoiseY[i] = source.shapeNoiseY[i];
  }
  colorSpace = NewLayerColorSpace();
}

// Releases the colour space, frees the map, then destroys the blobs (each
// releasing its paint).
PaintLayer::~PaintLayer() {
  colorSpace = Quor_T_NMT::ObjectRef();
  wetMap = WetMap();
  blobs.items_.clear();
}

void PaintLayer::GenerateNoise(uint32_t seed) {
  FillNoiseTables(seed, kNoiseRows, resistanceNoise, jitterNoise, shapeNoiseX, shapeNoiseY);
  noiseCursor = 0;
}

void PaintLayer::DryMap() { wetMap.Dry(); }
