// The render state of one replay: canvas extents, the live and snapshot
// layers, the brush, the stroke state and the output port.
//
// The readers set the brush fields and feed stroke starts and points; the
// stroke path walks the brush between points (straight, or along a
// Catmull-Rom curve where they lie far apart), wets the live layer's map and
// places a dab at every spacing distance.
//
// A brush whose diameter is not a finite positive number (zero, negative,
// NaN, infinite, or never set) places no dab and wets no cell; the stroke
// state still advances as if its spacing were infinite.
#pragma once

#include <cstdint>
#include <memory>

#include "src/graphics/binding.h"
#include "src/paint/paint_layer.h"
#include "src/paint/step_workers.h"
#include "src/paint/vec4.h"

// The narrowest brush that lays paint. A narrower one would place more than
// 64 dabs per canvas unit of stroke (a hair of 1/100000 unit walked across
// the canvas would place hundreds of millions), so it is treated like a brush
// of no diameter: no dab, no wetting.
constexpr float kMinUsableDiameter = 0.0625f;

class Painter {
 public:
  Painter(int32_t canvasHeight, int32_t canvasWidth, const Quor_T_NMT::PortRef& outputPort);
  ~Painter();  // destroys liveLayer, then snapshotLayer
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  void BeginStroke(Point2 p);
  void AddPoint(Point2 p);
  void WalkTo(Point2 p);
  Point2 CurvePoint(float t) const;
  void PlaceDab(Point2 p);

  // spacingPercent / 100 × brushDiameter, as a float.
  float Spacing() const;
  // True when the brush diameter is finite and at least kMinUsableDiameter.
  bool BrushIsUsable() const;

  float canvasHeight;
  float canvasWidth;
  // The simulation step's helper threads, for both layers; they end with the
  // painter.
  StepWorkers stepWorkers;
  std::unique_ptr<PaintLayer> liveLayer;
  std::unique_ptr<PaintLayer> snapshotLayer;  // undo/redo: std::swap(liveLayer, snapshotLayer)
  Point2 lastPoint{0.0f, 0.0f};
  float carriedDistance;
  float spacingPercent;
  int32_t baseLife;
  struct {
    float r, g, b;
  } brushColor{0.0f, 0.0f, 0.0f};
  float brushRadius = 0.0f;
  float brushDiameter = 0.0f;
  float brushOpacity = 0.0f;
  Point2 history[4]{};  // newest first
  const Quor_T_NMT::PortRef& outputPort;
};
