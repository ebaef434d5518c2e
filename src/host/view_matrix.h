// The view matrix that fits the painting's 768 x 1024 canvas, turned a
// quarter turn, onto an output of rows x columns pixels.
#pragma once

#include <cstdint>

// [a, b, c, d, tx, ty]: a canvas point (x, y) lands on (a·x + c·y + tx, b·x + d·y + ty).
struct ViewMatrix {
  float a, b, c, d, tx, ty;
};

// A·B applies A first; every entry is computed in float, each operation
// rounded as it happens.
ViewMatrix Multiply(const ViewMatrix& first, const ViewMatrix& second);

// R·M with R the rotation by `degrees`, its cosine and sine rounded to float.
ViewMatrix Rotate(const ViewMatrix& m, float degrees);

// Move by (512, 384), scale to the output, turn 90 degrees, then move so that
// the canvas point (384, 512) (its centre) lands on the output's centre.
ViewMatrix ComputeViewMatrix(int32_t rows, int32_t columns);

