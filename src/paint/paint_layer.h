// The wet canvas of the paint engine: the blobs of paint deposited and not
// yet drawn for good, a wetness map of the canvas, the noise tables that the
// deposit and the simulation draw from through one shared cursor, and the
// colour space in which the blobs' paints are made.
//
// The map and the blob list sit behind small types of their own (WetMap,
// BlobList) so that their storage can change — copy-on-write tiles for the
// per-stroke copies of the binary reader — without touching any caller.
// Callers read blobs freely; only the layer's own operations change them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/graphics/binding.h"
#include "src/paint/vec4.h"

// One deposited dab. A value: copying it copies both arrays and counts the
// paint up once more; destroying it releases that reference.
struct PaintBlob {
  int32_t vertexCount = 0;
  std::vector<Vec4> vertices;     // the closed outline, (x, y, 0, 1)
  std::vector<Vec4> pushVectors;  // outward direction of each vertex × 1.33 × radius
  Vec4 center{};                  // the brush point, (x, y, 0, 0)
  Vec4 flow{};                    // the offset from the brush point roughened by shape noise
  float radius = 0.0f;
  float initialSpread = 0.0f;
  int32_t life = 0;               // > 0 wet, <= 0 finished
  float initialAlpha = 0.0f;
  Vec4 color{};                   // r, g, b and the current opacity a
  Quor_T_NMT::ObjectRef paint;    // constant paint (1.0, r, g, b) in the layer's colour space
};

// Sum over the outline of |x − center.x| + |y − center.y|, accumulated in
// float in vertex order.
float Spread(const PaintBlob& blob);

// The blobs of a layer in deposit order, read-only to everyone but the layer.
class BlobList {
 public:
  using const_iterator = std::vector<PaintBlob>::const_iterator;
  std::size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  const PaintBlob& operator[](std::size_t i) const { return items_[i]; }
  const PaintBlob& back() const { return items_.back(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }

 private:
  friend class PaintLayer;
  std::vector<PaintBlob> items_;
};

// Row-major signed 16-bit wetness cells, one per canvas unit: 0 dry, 1..255 wet.
//
// The map also keeps a box around every cell that may be wet and an upper
// bound of the wettest level, so that drying touches only that box and stops
// altogether once the bound has dried to 0: a document dries its canvas far
// more often than it wets most of it.
class WetMap {
 public:
  WetMap() = default;
  WetMap(int32_t width, int32_t height);

  int32_t Width() const noexcept { return width_; }
  int32_t Height() const noexcept { return height_; }
  bool Contains(int32_t column, int32_t row) const noexcept {
    return column >= 0 && column < width_ && row >= 0 && row < height_;
  }
  // The cell at (column, row), which must lie inside the map.
  int16_t At(int32_t column, int32_t row) const { return cells_[Index(column, row)]; }
  void Set(int32_t column, int32_t row, int16_t value) {
    cells_[Index(column, row)] = value;
    if (value > 0) NoteWet(column, row, value);
  }
  // The cell becomes value if it held less.
  void Raise(int32_t column, int32_t row, int16_t value) {
    int16_t& cell = cells_[Index(column, row)];
    if (cell < value) {
      cell = value;
      NoteWet(column, row, value);
    }
  }
  // Every wet cell loses one level; dry cells stay dry.
  void Dry();

 private:
  std::size_t Index(int32_t column, int32_t row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(column);
  }
  void NoteWet(int32_t column, int32_t row, int16_t value) {
    if (column < wetLeft_) wetLeft_ = column;
    if (column > wetRight_) wetRight_ = column;
    if (row < wetTop_) wetTop_ = row;
    if (row > wetBottom_) wetBottom_ = row;
    if (value > wettest_) wettest_ = value;
  }
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<int16_t> cells_;
  // Every cell outside [wetLeft_, wetRight_] × [wetTop_, wetBottom_] is 0 and
  // no cell exceeds wettest_; an empty box when the map is dry.
  int32_t wetLeft_ = INT32_MAX;
  int32_t wetRight_ = -1;
  int32_t wetTop_ = INT32_MAX;
  int32_t wetBottom_ = -1;
  int16_t wettest_ = 0;
};

constexpr int32_t kNoiseRows = 1024;

// Outlines are capped at this many vertices: a brush of diameter 10922 already
// asks for 4096, far beyond any canvas, and the cap bounds the memory and the
// step cost of absurd diameters.
constexpr int32_t kMaxVertexCount = 4096;

class PaintLayer {
 public:
  PaintLayer(int32_t width, int32_t height);
  // Deep copy: blobs (sharing their paints), map, noise and cursor; flushing
  // false; a colour space of its own.
  PaintLayer(const PaintLayer& source);
  ~PaintLayer();
  PaintLayer& operator=(const PaintLayer&) = delete;

  void GenerateNoise(uint32_t seed);
  void DryMap();
  void DepositDab(Point2 position, Point2 offset, float radius, int32_t vertexCount, int32_t life,
                  const Vec4& color);
  void Step(Point2 drift);
  void Composite(const Quor_T_NMT::PortRef& port, uint32_t start, uint32_t step, int32_t maxCount);
  void PruneFinished(int32_t maxCount);
  void WetDisc(Point2 p, float diameter);
  void WetSegment(Point2 p, float diameter);

  // Blobs with life > 0. A step of a layer without any changes nothing, so
  // callers may skip it (and Step returns at once).
  int32_t WetBlobCount() const noexcept { return wetCount_; }
  bool HasWetBlobs() const noexcept { return wetCount_ > 0; }

  BlobList blobs;
  int32_t width;
  int32_t height;
  int32_t finishedCount;
  WetMap wetMap;
  float mapScale;
  int32_t wetDivisor;
  int32_t wetPeak;
  Point2 lastWetPoint;
  Quor_T_NMT::ObjectRef colorSpace;
  bool flushing;
  Vec4 resistanceNoise[kNoiseRows];
  Vec4 jitterNoise[kNoiseRows];
  float shapeNoiseX[kNoiseRows];
  float shapeNoiseY[kNoiseRows];
  int32_t noiseCursor;

 private:
  int32_t NextNoiseRow() noexcept {
    int32_t row = noiseCursor;
    noiseCursor = (row + 1) % kNoiseRows;
    return row;
  }
  void StepBlob(PaintBlob& blob, Point2 drift);

  int32_t wetCount_ = 0;
  // Scratch of Step, reused across blobs and calls: displacements, segment
  // lengths and the outline before re-spacing.
  std::vector<Vec4> moves_;
  std::vector<float> segmentLengths_;
  std::vector<Vec4> outline_;
};
