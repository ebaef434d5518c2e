// The scripting parameters: read from the host's descriptor on Start,
// clamped, and written back as a new descriptor on Finish.
#pragma once

#include <cstdint>

#include "protocol/host/plugin_protocol.h"

// Keys and unit of the four parameters.
constexpr uint32_t kKeyRows = FourCC("Vrtc");
constexpr uint32_t kKeyColumns = FourCC("Hrzn");
constexpr uint32_t kKeyDepth = FourCC("Dpth");
constexpr uint32_t kKeyFileName = FourCC("File");
constexpr uint32_t kUnitPixels = FourCC("#Pxl");

constexpr int32_t kMinimumSize = 1;
constexpr int32_t kMaximumSize = 2000000;

// Fills rows, columns, depth and fileName from the descriptor, when the block
// has one, then frees the descriptor and clears the host's reference to it.
void ReadScriptParams(ImportGlobals& globals);
// Clamps the sizes to 1..2000000 and any depth but 8, 16 or 32 to 8.
void ValidateParams(ImportGlobals& globals);
// Writes 'Vrtc', 'Hrzn', 'Dpth', 'File' as a new descriptor; always 0.
int16_t WriteScriptParams(ImportGlobals& globals);

// A size from the descriptor as an integer, truncated toward zero. Values
// beyond the 32-bit range saturate (validation then clamps them); a NaN
// leaves the previous value.
int32_t TruncateSize(double value, int32_t previous);
