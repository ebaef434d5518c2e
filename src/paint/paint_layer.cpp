#include "src/paint/paint_layer.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "src/paint/noise.h"
#include "src/paint/paint_layer_p.h"

float Spread(const PaintBlob& blob) {
  float sum = 0.0f;
  for (const Vec4 v : blob.vertices) {
    sum += std::fabs(v.x - blob.center.x) + std::fabs(v.y - blob.center.y);
  }
  return sum;
}

Quor_T_NMT::ObjectRef NewLayerColorSpace() {
  return Quor_T_NMT::NewBaseColorSpace(1, true, true, false, false, false);
}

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
  wetMap_ = WetMap(width, height);
  GenerateNoise(0);
}

// Releases the colour space, frees the map, then destroys the blobs (each
// releasing its paint).
PaintLayer::~PaintLayer() {
  colorSpace = Quor_T_NMT::ObjectRef();
  wettings_.clear();
  wetMap_ = WetMap();
  blobs.Erase(0, blobs.size());
  ForgetDabKinds();
  Release(shapeNoise_);
}

// The outlines of blobs already deposited keep the noise they were made
// with; later deposits read the new tables.
void PaintLayer::GenerateNoise(uint32_t seed) {
  FillNoiseTables(seed, kNoiseRows, resistanceNoise, jitterNoise, shapeNoiseX, shapeNoiseY);
  noiseCursor = 0;
  auto* noise = new ShapeNoise;
  std::memcpy(noise->x, shapeNoiseX, sizeof noise->x);
  std::memcpy(noise->y, shapeNoiseY, sizeof noise->y);
  ForgetDabKinds();
  Release(shapeNoise_);
  shapeNoise_ = noise;
}

void PaintLayer::ForgetDabKinds() noexcept {
  for (DabKind& kind : dabKinds_) {
    Release(kind.recipe);
    kind = DabKind{};
  }
}

uint64_t PaintLayer::NewBlobMark() noexcept {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Drying lowers what the wettings before it raised: they are applied first.
void PaintLayer::DryMap() {
  SettleWetting();
  wetMap_.Dry();
}
