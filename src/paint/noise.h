// The four noise tables of a layer, filled from a Mersenne Twister (MT19937)
// with a given seed, so that every layer starts with the same tables and a
// document always renders the same image.
#pragma once

#include <cstdint>

#include "src/paint/vec4.h"

// Ten draws per row, rows 0 to 1023 in order: four for resistance (the first
// draw goes to w, the fourth to x), four for jitter likewise, one for each
// shape table. rows is the length of every table.
void FillNoiseTables(uint32_t seed, int32_t rows, Vec4* resistance, Vec4* jitter, float* shapeX,
                     float* shapeY);
