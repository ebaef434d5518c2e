#include "src/host/image_delivery.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

DeliveryLayout ComputeDeliveryLayout(int16_t depth, int32_t columns) {
  DeliveryLayout layout;
  layout.bytesPerSample = int32_t(depth) >> 3;
  layout.pixelStride = layout.bytesPerSample * 4;
  // Sizes are validated to at most 2,000,000 and depth to 8, 16 or 32, so the
  // stride fits 32 bits (at most 32,000,000).
  layout.rowStride = layout.bytesPerSample * columns * 4;
  layout.channelStride = 1;
  return layout;
}

namespace {

// The wide samples derived from the 8-bit bitmap, in the layout announced.
std::unique_ptr<uint8_t[]> WidenSamples(const uint8_t* base, const DeliveryArea& area,
                                        const DeliveryLayout& layout) {
  const size_t rows = size_t(area.bottom - area.top);
  const size_t samples = rows * size_t(area.right - area.left) * 4;
  // With 32-bit sizes, a bitmap the library could allocate (up to 1 GiB)
  // can have more wide bytes than a size holds: that is out of memory, not
  // a smaller buffer.
  if (samples > SIZE_MAX / size_t(layout.bytesPerSample)) return nullptr;
  std::unique_ptr<uint8_t[]> wide(new (std::nothrow) uint8_t[samples * size_t(layout.bytesPerSample)]);
  if (!wide) return wide;
  uint8_t* out = wide.get();
  if (layout.bytesPerSample == 2) {
    for (size_t i = 0; i < samples; ++i) {
      const uint16_t v = uint16_t(base[i] * 257u);
      out[2 * i] = uint8_t(v & 0xFF);
      out[2 * i + 1] = uint8_t(v >> 8);
    }
  } else {
    for (size_t i = 0; i < samples; ++i) {
      const float v = float(base[i]) / 255.0f;
      std::memcpy(out + 4 * i, &v, sizeof v);
    }
  }
  return wide;
}

}  // namespace

int16_t DeliverImage(ParamBlock& block, uint8_t* base, const DeliveryArea& area,
                     const DeliveryLayout& layout) {
  std::unique_ptr<uint8_t[]> wide;
  if (layout.bytesPerSample > 1) {
    wide = WidenSamples(base, area, layout);
    if (!wide) return resultOutOfMemory;
  }
  block.pixelData = wide ? wide.get() : base;
  block.areaRect16 = Rect16{int16_t(area.top), int16_t(area.left), int16_t(area.bottom), int16_t(area.right)};
  if (block.host32BitCoords != 0) block.areaRect32 = Rect32{area.top, area.left, area.bottom, area.right};
  block.firstChannel = 0;
  block.lastChannel = block.channelCount;
  block.rowStride = layout.rowStride;
  block.pixelStride = int16_t(layout.pixelStride);
  block.channelStride = layout.channelStride;
  block.flag1209 = 0;
  const int16_t result = block.advanceStateProc();
  block.pixelData = nullptr;
  return result;
}

