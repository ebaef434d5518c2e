// Hands the finished bitmap to the host in one advance-state call.
#pragma once

#include <cstdint>

#include "src/host/plugin_protocol.h"

struct DeliveryArea {
  int32_t top, left, bottom, right;
  int16_t lastChannel;
};

struct DeliveryLayout {
  int32_t bytesPerSample, pixelStride, rowStride, channelStride;
};

int16_t DeliverImage(ParamBlock& block, void* base, const DeliveryArea& area, const DeliveryLayout& layout);
