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
// a copy of the blob list taken at each frame: it keeps those blobs alive,
// so that no other blob can take their addresses, and a blob that either
// list changes is copied first, so that the same address at the same index
// means the same, unchanged blob.
// - Between simulation steps a layer only gains blobs, wet ones: when every
//   blob of the last frame is still there, unchanged and in place, the new
//   frame is the last one with the new blobs drawn over it. (A flush of the
//   image always removes a blob that was there, or follows a step that
//   changed one.)
// - Finished blobs never change, and a text document lets up to 10000 of
//   them wait for the reader's next flush, which draws them first. A second
//   bitmap holds the image with the layer's leading run of finished blobs
//   drawn, grown from frame to frame while that run still leads the layer;
//   a flush of the image drops it from the layer's front, and the bitmap
//   then starts again from the image.
// After a step every wet blob has changed, and the frame draws them all.
#pragma once

#include <cstdint>
#include <optional>

#include "src/host/output_bitmap.h"
#include "src/paint/paint_layer.h"

namespace daubly_replay {

class FrameCompositor {
 public:
  FrameCompositor(int32_t rows, int32_t columns) : settled_(rows, columns) {}

  // Draws the frame of `layer` over `image` onto `target`, a bitmap of the
  // image's size. The bitmap of the last frame must keep that frame's
  // pixels until this call: a frame that only adds blobs starts from it (in
  // place when it is `target`). The layer's blobs are not changed; its
  // flushing flag is set for the flush's drawing and false again
  // afterwards, also on an error.
  void Compose(PaintLayer& layer, const OutputBitmap& image, const OutputBitmap& target);

  // The bitmap of the last frame; null before the first or after an error.
  const OutputBitmap* LastFrame() const { return last_; }

 private:
  // True when the first `count` blobs are the held ones, unchanged: the
  // same objects (which the held copy keeps alive, so no other blob can
  // take their place) that neither list has written since.
  bool HeldUnchanged(const BlobList& blobs, size_t count) const;
  void ComposeWhole(PaintLayer& layer, const OutputBitmap& image, const OutputBitmap& target);

  OutputBitmap settled_;      // the image with blobs [0, settledCount_) drawn
  size_t settledCount_ = 0;
  std::optional<BlobList> held_;        // the blobs at the last frame, kept alive
  const OutputBitmap* last_ = nullptr;  // shows the held blobs
  size_t droppedLength_ = 0;            // the run the flush drops, at the last frame
};

}  // namespace daubly_replay
