#include "tools/daubly-render/replay/frame_compositor.h"

#include <algorithm>
#include <stdexcept>

#include "platform/vexil/vexil_tool.h"
#include "src/graphics/vexil_port.h"

namespace daubly_replay {
namespace {

// The readers' maxCount of Composite and PruneFinished.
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

// PaintLayer::Composite(port, start, 1, maxCount) as a flush draws (only
// the finished blobs) or as the end of a document does (every blob), with
// the same port calls but each outline handed to the port in one call
// instead of a MoveTo or LineTo a vertex: the same path, so the same fills.
// A frame after a step draws every wet blob, and the calls a vertex were
// most of the replaying thread's time for it.
void DrawBlobs(const BlobList& blobs, const Quor_T_NMT::PortRef& port, size_t start, int32_t maxCount,
               bool finishedOnly, std::vector<float>& xy) {
  int32_t drawn = 0;
  for (size_t i = start; i < blobs.size(); ++i) {
    const PaintBlob& blob = blobs[i];
    if (finishedOnly && blob.life > 0) continue;
    Vexil::SetColorServer(port, blob.paint);
    Vexil::SetAlpha(port, blob.color.w);
    const size_t n = size_t(blob.vertexCount);
    xy.resize(2 * n);
    for (size_t k = 0; k < n; ++k) {
      const Vec4 v = blob.vertices[k];
      xy[2 * k] = v.x;
      xy[2 * k + 1] = v.y;
    }
    VexilPortSetPolygon(port.Get(), xy.data(), uint32_t(n));
    Vexil::Fill(port);  // raises the library error on failure
    if (++drawn >= maxCount) return;
  }
}

// Made by the graphics library in its order of drawing: after the fills
// asked for so far onto either bitmap and before later ones, without
// waiting for them here.
void Copy(const OutputBitmap& to, const OutputBitmap& from) {
  if (VexilCopyImage(to.Image().Get(), from.Image().Get()) == 0)
    throw std::runtime_error("the image has no readable pixels");
}

}  // namespace

void FrameCompositor::Compose(const PaintLayer& layer, const OutputBitmap& image, const OutputBitmap& target) {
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
      if (from < blobs.size()) DrawBlobs(blobs, target.Port(), from, kMaxBlobsPerCall, false, xy_);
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

void FrameCompositor::ComposeWhole(const PaintLayer& layer, const OutputBitmap& image, const OutputBitmap& target) {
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
    DrawBlobs(blobs, settled_.Port(), settledCount_, int32_t(settledEnd - settledCount_), false, xy_);
    settledCount_ = settledEnd;
  }

  // After the settled bitmap's new fills, before the frame's own.
  Copy(target, settled_);
  const Quor_T_NMT::PortRef& port = target.Port();
  // The rest of the flush's drawing: the finished blobs behind the settled
  // ones, up to the flush's limit.
  if (const int32_t left = kMaxBlobsPerCall - int32_t(settledCount_); left > 0 && settledCount_ < blobs.size())
    DrawBlobs(blobs, port, settledCount_, left, true, xy_);
  // The last drawing of the layer as the flush leaves it: the blobs before
  // the dropped run, then those after it, at most kMaxBlobsPerCall in all.
  const Run dropped = FirstFinishedRun(blobs, kMaxBlobsPerCall);
  const size_t before = std::min(dropped.first, size_t(kMaxBlobsPerCall));
  if (before > 0) DrawBlobs(blobs, port, 0, int32_t(before), false, xy_);
  const int32_t left = kMaxBlobsPerCall - int32_t(before);
  const size_t after = dropped.first + dropped.length;
  if (left > 0 && after < blobs.size()) DrawBlobs(blobs, port, after, left, false, xy_);
  droppedLength_ = dropped.length;
}

}  // namespace daubly_replay
