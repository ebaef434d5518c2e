#include "src/document/reader_steps_p.h"

namespace {
constexpr uint32_t kCompositeStart = 0;
constexpr uint32_t kCompositeStep = 1;
constexpr int32_t kMaxBlobsPerCall = 65535;
}  // namespace

void FlushLiveLayer(Painter& painter) {
  PaintLayer& layer = *painter.liveLayer;
  layer.flushing = true;
  layer.Composite(painter.outputPort, kCompositeStart, kCompositeStep, kMaxBlobsPerCall);
  layer.flushing = false;
  layer.PruneFinished(kMaxBlobsPerCall);
}

void FinishDocument(Painter& painter) {
  FlushLiveLayer(painter);
  painter.liveLayer->Composite(painter.outputPort, kCompositeStart, kCompositeStep, kMaxBlobsPerCall);
}

void ReportProgress(const ImportGlobals& globals, uint32_t position, uint32_t fileSize) {
  const ParamBlock* block = globals.paramBlock;
  if (block == nullptr || block->progressReportProc == nullptr) return;
  block->progressReportProc(static_cast<int32_t>(position), static_cast<int32_t>(fileSize));
}

bool CancelRequested(const ImportGlobals& globals) {
  const ParamBlock* block = globals.paramBlock;
  if (block == nullptr || block->cancelCheckProc == nullptr) return false;
  return block->cancelCheckProc() != 0;
}
