/*
 * Drawing and progress steps for the document readers. Finished paint is composited into the
 * output port before it is pruned from the live layer, as pruning first would lose it undrawn.
 */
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
  // The flush has cleared flushing, so this pass draws wet blobs too.
  painter.liveLayer->Composite(painter.outputPort, kCompositeStart, kCompositeStep, kMaxBlobsPerCall);
}

void AnnounceStrokeStart(const ReadObservers& observers) {
  if (observers.progress != nullptr) observers.progress->StrokeStarting();
}

bool StopAtStrokeStart(const ReadObservers& observers, uint32_t position, uint32_t fileSize) {
  if (observers.progress == nullptr) return false;
  // Reported before the question, so a cancel requested during this call stops at this same
  // stroke.
  observers.progress->StrokeStarted(position, fileSize);
  return observers.progress->CancelRequested();
}
