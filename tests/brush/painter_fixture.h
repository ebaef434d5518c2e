// A Painter on the 768 × 1024 canvas, drawing into a small test image.
#pragma once

#include <memory>

#include "src/brush/painter.h"
#include "tests/paint/quor_fixture.h"

class PainterTest : public QuorTest {
 protected:
  void SetUp() override { painter = std::make_unique<Painter>(1024, 768, canvas.Port()); }
  void TearDown() override { painter.reset(); }

  // Sets the brush as the readers do: diameter and radius together.
  void SetBrush(float diameter, float opacity = 0.5f, float r = 0.2f, float g = 0.4f,
                float b = 0.6f) {
    painter->brushDiameter = diameter;
    painter->brushRadius = diameter / 2.0f;
    painter->brushOpacity = opacity;
    painter->brushColor = {r, g, b};
  }

  PaintLayer& Live() { return *painter->liveLayer; }

  TestCanvas canvas{16, 16};
  std::unique_ptr<Painter> painter;
};
