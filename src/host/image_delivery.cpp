#include "src/host/image_delivery.h"

namespace {

int16_t Low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

}  // namespace

int16_t DeliverImage(ParamBlock& block, void* base, const DeliveryArea& area, const DeliveryLayout& layout) {
  block.pixelData = base;
  block.areaRect16 = Rect16{Low16(area.top), Low16(area.left), Low16(area.bottom), Low16(area.right)};
  if (block.host32BitCoords != 0) block.areaRect32 = Rect32{area.top, area.left, area.bottom, area.right};
  block.firstChannel = 0;
  block.lastChannel = area.lastChannel;
  block.rowStride = layout.rowStride;
  block.pixelStride = Low16(layout.pixelStride);
  block.channelStride = 1;
  block.flag1209 = 0;
  int16_t result = block.advanceStateProc();
  block.pixelData = nullptr;
  return result;
}
