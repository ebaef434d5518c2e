/*
 * Builds a painter's twin layers, tears them down in a fixed order, and derives the dab spacing
 * and brush check that gate painting.
 */
#include "src/brush/painter.h"

#include <cmath>

#include "src/brush/truncate.h"

Painter::Painter(int32_t canvasHeight, int32_t canvasWidth, const Quor_T_NMT::PortRef& outputPort)
    : canvasHeight(static_cast<float>(canvasHeight)),
      canvasWidth(static_cast<float>(canvasWidth)),
      carriedDistance(0.0f),
      spacingPercent(25.0f),
      baseLife(30),
      outputPort(outputPort) {
  // Width comes first here; this-> picks the float members over the same-named parameters.
  liveLayer = std::make_unique<PaintLayer>(SaturatingTrunc(this->canvasWidth),
                                           SaturatingTrunc(this->canvasHeight));
  liveLayer->stepWorkers = &stepWorkers;
  snapshotLayer = std::make_unique<PaintLayer>(*liveLayer);
}

Painter::~Painter() {
  // Implicit destruction would take snapshotLayer first.
  liveLayer.reset();
  snapshotLayer.reset();
}

float Painter::Spacing() const { return spacingPercent / 100.0f * brushDiameter; }

bool Painter::BrushIsUsable() const {
  // A zero, negative or NaN spacingPercent rejects even a sound diameter.
  const float spacing = Spacing();
  return std::isfinite(brushDiameter) && brushDiameter >= kMinUsableDiameter &&
         std::isfinite(spacing) && spacing > 0.0f;
}
