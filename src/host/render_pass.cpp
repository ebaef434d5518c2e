#include "src/host/render_pass.h"

#include <cstring>

#include "protocol/host/host_support.h"
#include "protocol/quor/quor_entry.h"
#include "src/brush/painter.h"
#include "src/document/document_reader.h"
#include "src/graphics/binding.h"
#include "src/graphics/binding_state.h"
#include "src/host/host_progress.h"
#include "src/host/image_delivery.h"
#include "src/host/output_bitmap.h"

namespace {

constexpr int32_t kCanvasHeight = 1024;
constexpr int32_t kCanvasWidth = 768;

// Starts the binding when the library's entry yields a lookup function. When
// it yields none, an earlier pass of this process must have started it; with
// no binding at all no graphics call could succeed, so that is reported as a
// missing service too.
bool StartBinding(bool& boundHere) {
  boundHere = false;
  if (const Quor_T_NMT::LookupProc lookup = QuorGetLookupProc()) {
    boundHere = true;
    return Quor_T_NMT::Bootstrap(lookup);
  }
  return Quor_T_NMT::binding.lookupProc != nullptr;
}

}  // namespace

int16_t RenderPass(ImportGlobals& globals) {
  ParamBlock& block = *globals.paramBlock;
  const bool coords32 = block.host32BitCoords != 0;
  const int32_t rows = coords32 ? block.imageHeight32 : int32_t(block.imageHeight16);
  const int32_t columns = coords32 ? block.imageWidth32 : int32_t(block.imageWidth16);

  if (!WarnHostAdvanceStateAvailable(block.advanceStateProc) ||
      !WarnHostBufferProcsAvailable(block.bufferProcs)) {
    return resultHostLacksService;
  }
  bool boundHere = false;
  if (!StartBinding(boundHere)) return resultHostLacksService;

  const OutputBitmap bitmap(rows, columns);
  uint8_t* const base = bitmap.Base();
  if (base == nullptr) return resultHostLacksService;

  const DeliveryLayout layout = ComputeDeliveryLayout(globals.depth, columns);
  // Declared after the bitmap, so that whichever way the scope is left the
  // painter (its live layer, then its snapshot layer), then the bitmap's
  // port, image and colour space are released in that order.
  Painter painter(kCanvasHeight, kCanvasWidth, bitmap.Port());
  const DeliveryArea area{0, 0, rows, columns};
  HostProgress progress(globals.paramBlock);
  int16_t result = ResultCodeOf(ReadDocument(painter, globals.fileName, {.progress = &progress}));
  if (result != resultNoError) return result;
  // The graphics library may still be drawing fills it was handed: asking
  // for the image and its pixels again waits for them (and reports a fill
  // that failed), and the pixels are read through the address it gives now.
  uint8_t* const pixels = bitmap.Pixels();
  if (pixels == nullptr) return resultHostLacksService;

  const int16_t channelMap[4] = {3, 0, 1, 2};
  std::memcpy(block.channelMap, channelMap, sizeof channelMap);
  if (boundHere) Quor_T_NMT::Shutdown();

  result = DeliverImage(block, pixels, area, layout);
  block.pixelData = nullptr;
  block.areaRect16 = Rect16{0, 0, 0, 0};
  if (coords32) block.areaRect32 = Rect32{0, 0, 0, 0};
  return result;
}
