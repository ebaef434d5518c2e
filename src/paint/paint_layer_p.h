// Shared by the layer's own sources.
#pragma once

#include "src/graphics/binding.h"

// Family 1 with option flags 3, the same colour space as the output image's.
Quor_T_NMT::ObjectRef NewLayerColorSpace();
