/*
 * Routes each host selector to its handler; prepare, start and finish are carried out here,
 * rendering in RenderPass. Start settles the parameters and describes the image in the block, and
 * the later render pass takes its size from those block fields rather than from the globals. The
 * prepare, start and finish handlers write globals.result only on failure, so the caller must set
 * it to success before dispatching.
 */
#include "src/host/selectors.h"

#include "protocol/host/host_support.h"
#include "src/host/render_pass.h"
#include "src/host/script_params.h"

namespace {

// 72 dots per inch in signed 16.16 fixed point.
constexpr int32_t kResolution72 = 0x480000;

// Going through the unsigned type keeps the low 16 bits: 40000 becomes -25536. Hosts with 32-bit
// coordinates also get the full size.
int16_t Low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

void DescribeImage(ImportGlobals& globals) {
  ParamBlock& block = *globals.paramBlock;
  block.flag1256 = 1;
  block.channelCount = 4;
  if (globals.depth == 32) {
    block.colorMode = 3;
    block.sampleMaximum = 65535;
  } else if (globals.depth == 16) {
    block.colorMode = 11;
    block.sampleMaximum = 65535;
  } else {
    // sampleMaximum keeps whatever the block held at this depth.
    block.colorMode = 3;
  }
  block.bitsPerChannel = globals.depth;
  block.resolutionX = kResolution72;
  block.resolutionY = kResolution72;
  block.imageHeight16 = Low16(globals.rows);
  block.imageWidth16 = Low16(globals.columns);
  if (block.host32BitCoords != 0) {
    block.uses32BitCoords = 1;
    block.imageHeight32 = globals.rows;
    block.imageWidth32 = globals.columns;
  }
  block.pixelData = nullptr;
}

}  // namespace

void HandlePrepare(ImportGlobals& globals) {
  ParamBlock& block = *globals.paramBlock;
  block.transferLimit = 0;
  // A failed check does not stop the handler: the second check and the remaining field are still
  // dealt with.
  if (!WarnHostAdvanceStateAvailable(block.advanceStateProc)) globals.result = resultCancelled;
  if (!WarnHostBufferProcsAvailable(block.bufferProcs)) globals.result = resultCancelled;
  block.flag1220 = 0;
}

void HandleStart(ImportGlobals& globals) {
  ParamBlock& block = *globals.paramBlock;
  if (!WarnHostAdvanceStateAvailable(block.advanceStateProc) ||
      !WarnHostBufferProcsAvailable(block.bufferProcs)) {
    // Leaving here means the descriptor is neither read nor disposed of.
    globals.result = resultCancelled;
    return;
  }
  block.flag1210 = 0;
  ReadScriptParams(globals);
  // Must come between the two calls around it, since DescribeImage copies sizes and depth into the
  // block as they stand.
  ValidateParams(globals);
  DescribeImage(globals);
}

void HandleFinish(ImportGlobals& globals) {
  ParamBlock& block = *globals.paramBlock;
  block.flag1210 = 0;
  WriteScriptParams(globals);
  block.moduleCode = FourCC("Daub");
}

void DispatchSelector(int16_t selector, ImportGlobals& globals) {
  switch (selector) {
    case selectorAbout:
    case selectorFinalize:
      break;
    case selectorStart:
      HandleStart(globals);
      break;
    case selectorContinue:
      globals.result = RenderPass(globals);
      break;
    case selectorFinish:
      HandleFinish(globals);
      break;
    case selectorPrepare:
      HandlePrepare(globals);
      break;
    default:
      globals.result = resultBadRequest;
      break;
  }
}
