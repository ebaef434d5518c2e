#include "tools/daubly-render/replay/frame_compositor.h"

#include <algorithm>
#include <stdexcept>

#include "platform/vexil/vexil_tool.h"

namespace daubly_replay {
namespace {

// The readers' arguments to Composite and PruneFinished.
constexpr uint32_t kEveryBlob = 1;
constexpr int32_t kMaxBlobsPerCall = 65535;

// The blobs PruneFinished(maxCount) would remove: the first run of finished
// ones, at most maxCount long.
struct Run {
  size_t first = 0;
  size_t length = 0;
};

Run FirstFinishedRun(const BlobList& blobs, int32_t maxCount) {
  Run run;
  while (run.first < blobs.size() && blobs[run.first].life > 0) ++run.first;
  while (run.first + run.length < blobs.size() && blobs[run.first + run.length].life <= 0 &&
         run.length < size_t(maxCount))
    ++run.length;
  return run;
}

class FlushingDrawing {
 public:
  explicit FlushingDrawing(PaintLayer& layer) : layer_(layer) { layer_.flushing = true; }
  ~FlushingDrawing() { layer_.flushing = false; }
  FlushingDrawing(const FlushingDrawing&) = delete;
  FlushingDrawing& operator=(const FlushingDrawing&) = delete;

 private:
  PaintLayer& layer_;
};

// Made by the graphics library in its order of drawing: after the fills
// asked for so far onto either bitmap and before later ones, without
// waiting for them here.
void Copy(const OutputBitmap& to, const OutputBitmap& from) {
  if (VexilCopyImage(to.Image().Get(), from.Image().Get()) == 0)
    throw std::runtime_error("the image has no readable pixels");
}

}  // namespace

void FrameCompositor::Compose(PaintLayer& layer, const OutputBitmap& image, const OutputBitmap& target) {
  const BlobList& blobs = layer.blobs;
  const OutputBitmap* last = last_;
  last_ = nullptr;  // until the frame is drawn: an error leaves no last frame
  if (last != nullptr && lastCount_ > 0 && layer.BlobsChanged() == lastChanged_ && lastCount_ <= blobs.size()) {
    // Only new blobs since the last frame: if they are all wet, the flush's
    // drawing is as it was, and the last drawing ends with them.
    const size_t from = lastCount_;
    bool wet = true;
    for (size_t i = from; i < blobs.size() && wet; ++i) wet = blobs[i].life > 0;
    if (wet && blobs.size() - droppedLength_ <= size_t(kMaxBlobsPerCall)) {
      if (last != &target) Copy(target, *last);
      if (from < blobs.size()) layer.Composite(target.Port(), uint32_t(from), kEveryBlob, kMaxBlobsPerCall);
      lastCount_ = blobs.size();
      last_ = &target;
      return;
    }
  }
  ComposeWhole(layer, image, target);
  lastChanged_ = layer.BlobsChanged();
  lastCount_ = blobs.size();
  last_ = &target;
}

void FrameCompositor::ComposeWhole(PaintLayer& layer, const OutputBitmap& image, const OutputBitmap& target) {
  const BlobList& blobs = layer.blobs;
  // The settled blobs, finished, are as they were while none has left the
  // list; so is the image, which only a flush draws into (and a flush that
  // draws drops blobs).
  if (settledCount_ == 0 || layer.BlobsLeft() != settledLeft_ || settledCount_ > blobs.size()) {
    Copy(settled_, image);
    settledCount_ = 0;
    settledLeft_ = layer.BlobsLeft();
  }
  // Blobs that have finished since, at the front, join the settled bitmap.
  // The flush draws at most kMaxBlobsPerCall, so the run stops there.
  size_t settledEnd = settledCount_;
  while (settledEnd < blobs.size() && settledEnd < size_t(kMaxBlobsPerCall) && blobs[settledEnd].life <= 0)
    ++settledEnd;
  if (settledEnd > settledCount_) {
    layer.Composite(settled_.Port(), uint32_t(settledCount_), kEveryBlob, int32_t(settledEnd - settledCount_));
    settledCount_ = settledEnd;
  }

  // After the settled bitmap's new fills, before the frame's own.
  Copy(target, settled_);
  const Quor_T_NMT::PortRef& port = target.Port();
  // The rest of the flush's drawing: the finished blobs behind the settled
  // ones, up to the flush's limit.
  if (const int32_t left = kMaxBlobsPerCall - int32_t(settledCount_); left > 0 && settledCount_ < blobs.size()) {
    const FlushingDrawing flushing(layer);
    layer.Composite(port, uint32_t(settledCount_), kEveryBlob, left);
  }
  // The last drawing of the layer as the flush leaves it: the blobs before
  // the dropped run, then those after it, at most kMaxBlobsPerCall in all.
  const Run dropped = FirstFinishedRun(blobs, kMaxBlobsPerCall);
  const size_t before = std::min(dropped.first, size_t(kMaxBlobsPerCall));
  if (before > 0) layer.Composite(port, 0, kEveryBlob, int32_t(before));
  const int32_t left = kMaxBlobsPerCall - int32_t(before);
  const size_t after = dropped.first + dropped.length;
  if (left > 0 && after < blobs.size()) layer.Composite(port, uint32_t(after), kEveryBlob, left);
  droppedLength_ = dropped.length;
}

}  // namespace daubly_replay
