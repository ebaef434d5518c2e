// The end of a document, drawn onto a bitmap of its own instead of the image.
//
// At the end a reader flushes the live layer (draws its finished blobs,
// drops the first run of them) and then draws everything left. The
// compositor does the same drawing on a frame bitmap, which first receives
// a copy of the image: the flush's drawing as it is, and the last drawing
// around the run that the flush would have dropped, so the layer keeps
// every blob.
//
// The fills of a frame, and the copy it starts from, may still be queued in
// the graphics library when Compose returns (the library makes a copy after
// the fills asked for before it onto either bitmap, and before later ones):
// whoever reads the frame asks its bitmap for the pixels, which waits for
// them, so frames can be drawn while the replay goes on.
//
// Two caches keep frames from redrawing what has not changed. Both rest on
// the layer's marks of its blob list (PaintLayer::BlobsChanged, BlobsLeft),
// which take new values when blobs change or leave the list, and never
// repeat: a mark as it was at the last frame means the same layer with the
// same blobs in place, blobs added at most.
// - Between simulation steps a layer only gains blobs, wet ones: when no
//   blob of the last frame has changed or left, the new frame is the last
//   one with the new blobs drawn over it. (A flush of the image always
//   removes a blob.)
// - Finished blobs never change, and a text document lets up to 10000 of
//   them wait for the reader's next flush, which draws them first. A second
//   bitmap holds the image with the layer's leading run of finished blobs
//   drawn, grown from frame to frame while no blob leaves the layer; a flush
//   of the image drops blobs from the layer's front, and the bitmap then
//   starts again from the image.
// After a step every wet blob has changed, and the frame draws them all.
#pragma once

#include <cstdint>
#include <vector>

#include "src/host/output_bitmap.h"
#include "src/paint/paint_layer.h"

namespace daubly_replay {

class FrameCompositor {
 public:
  FrameCompositor(int32_t rows, int32_t columns) : settled_(rows, columns) {}

  // Draws the frame of `layer` over `image` onto `target`, a bitmap of the
  // image's size. The bitmap of the last frame must keep that frame's
  // pixels until this call: a frame that only adds blobs starts from it (in
  // place when it is `target`). The layer is not changed.
  void Compose(const PaintLayer& layer, const OutputBitmap& image, const OutputBitmap& target);

  // The bitmap of the last frame; null before the first or after an error.
  const OutputBitmap* LastFrame() const { return last_; }

 private:
  void ComposeWhole(const PaintLayer& layer, const OutputBitmap& image, const OutputBitmap& target);

  OutputBitmap settled_;      // the image with blobs [0, settledCount_) drawn
  size_t settledCount_ = 0;
  uint64_t settledLeft_ = 0;  // the layer's BlobsLeft() then
  const OutputBitmap* last_ = nullptr;  // shows the layer's first lastCount_ blobs
  size_t lastCount_ = 0;
  uint64_t lastChanged_ = 0;            // the layer's BlobsChanged() then
  size_t droppedLength_ = 0;            // the run the flush drops, at the last frame
  std::vector<float> xy_;               // an outline as it goes to the port
};

}  // namespace daubly_replay
