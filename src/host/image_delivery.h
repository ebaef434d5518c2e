// Handing the finished bitmap to the host in one advance-state call.
#pragma once

#include <cstdint>

#include "protocol/host/plugin_protocol.h"

// How the delivered memory is laid out, derived from the channel depth.
struct DeliveryLayout {
  int32_t bytesPerSample;  // depth >> 3: 1, 2 or 4
  int32_t pixelStride;     // bytes per sample × 4
  int32_t rowStride;       // bytes per sample × columns × 4
  int32_t channelStride;   // 1, in samples
};

struct DeliveryArea {
  int32_t top, left, bottom, right;
};

DeliveryLayout ComputeDeliveryLayout(int16_t depth, int32_t columns);

// Describes the memory at `base` in the block and calls advanceStateProc once.
// At depth 8 the bitmap (A, R, G, B bytes, rows packed) goes over unchanged;
// at depth 16 and 32 a buffer of rows × rowStride bytes holds each byte v as
// v × 257 (16-bit) or v / 255 (32-bit float), and is freed after the call.
// Returns the procedure's result, or resultOutOfMemory when that buffer
// cannot be had. pixelData is null again afterwards in every case.
int16_t DeliverImage(ParamBlock& block, uint8_t* base, const DeliveryArea& area,
                     const DeliveryLayout& layout);

