#include "src/host/render_pass.h"

#include <cstring>

#include "src/brush/painter.h"
#include "src/document/document_reader.h"
#include "src/graphics/binding.h"
#include "src/graphics/binding_state.h"
#include "src/graphics/quor_entry.h"
#include "src/graphics/vexil_port.h"
#include "src/host/host_progress.h"
#include "src/host/host_support.h"
#include "src/host/image_delivery.h"
#include "src/host/view_matrix.h"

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

  // A size that arrived as zero or negative (a 16-bit size above 32767 on a
  // host without 32-bit coordinates) goes to the graphics library as it is;
  // its image factory refuses it as out of memory, which the entry point
  // reports.
  const int32_t bounds[4] = {0, 0, columns, rows};
  const Quor_T_NMT::ObjectRef colorSpace = Quor_T_NMT::NewBaseColorSpace(1, true, true, false, false, false);
  const ViewMatrix view = ComputeViewMatrix(rows, columns);
  const Quor_T_NMT::ObjectRef image =
      Quor_T_NMT::NewAlloc(colorSpace, bounds, 32, 0, 0, 0, 0, Quor_T_NMT::ObjectRef(), 0);
  const Quor_T_NMT::ObjectRef portObject = Quor_T_NMT::NewImagePort(image);
  const Quor_T_NMT::PortRef port(portObject.Get());
  {
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const Quor_T_NMT::ObjectRef whitePaint = Quor_T_NMT::NewConstantServer(colorSpace, white);
    Vexil::SetColorServer(port, whitePaint);
  }
  Vexil::SetAlpha(port, 1.0f);
  Vexil::SetBlendingMode(port, 0);
  const float matrix[6] = {view.a, view.b, view.c, view.d, view.tx, view.ty};
  Vexil::SetMatrix(port, matrix);
  Vexil::PortOptions(port, 2, 2);

  uint8_t* base = nullptr;
  {
    const Quor_T_NMT::ObjectRef portImage = Vexil::GetImage(port);
    base = static_cast<uint8_t*>(Vexil::PeekBaseAddr(portImage));
  }
  if (base == nullptr) return resultHostLacksService;
  std::memset(base, 0, size_t(rows) * size_t(columns) * 4);

  const DeliveryLayout layout = ComputeDeliveryLayout(globals.depth, columns);
  Painter painter(kCanvasHeight, kCanvasWidth, port);
  const DeliveryArea area{0, 0, rows, columns};
  HostProgress progress(globals.paramBlock);
  int16_t result = ResultCodeOf(ReadDocument(painter, globals.fileName, {.progress = &progress}));
  if (result != resultNoError) return result;

  const int16_t channelMap[4] = {3, 0, 1, 2};
  std::memcpy(block.channelMap, channelMap, sizeof channelMap);
  if (boundHere) Quor_T_NMT::Shutdown();

  result = DeliverImage(block, base, area, layout);
  block.pixelData = nullptr;
  block.areaRect16 = Rect16{0, 0, 0, 0};
  if (coords32) block.areaRect32 = Rect32{0, 0, 0, 0};
  return result;
  // The painter (its live layer, then its snapshot layer), the port, the
  // image and the colour space are released in that order as the scope
  // ends, whichever way it is left.
}
