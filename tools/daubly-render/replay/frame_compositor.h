// The end of a document, drawn onto a copy of the image instead of into it.
//
// At the end a reader flushes the live layer (draws its finished blobs,
// drops the first run of them) and then draws everything left. The
// compositor does the same drawing on a bitmap of its own, which first
// receives a copy of the image: the flush's drawing as it is, and the last
// drawing around the run that the flush would have dropped, so the layer
// keeps every blob.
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
  FrameCompositor(int32_t rows, int32_t columns) : frame_(rows, columns), settled_(rows, columns) {}

  // The frame of `layer` over `image`; the pixels stay valid until the next
  // call. The layer's blobs are not changed; its flushing flag is set for
  // the flush's drawing and false again afterwards, also on an error.
  const uint8_t* Compose(PaintLayer& layer, const OutputBitmap& image);

 private:
  // True when the first `count` blobs are the held ones, unchanged: the
  // same objects (which the held copy keeps alive, so no other blob can
  // take their place) that neither list has written since.
  bool HeldUnchanged(const BlobList& blobs, size_t count) const;

  OutputBitmap frame_;
  OutputBitmap settled_;      // the image with blobs [0, settledCount_) drawn
  size_t settledCount_ = 0;
  std::optional<BlobList> held_;  // the blobs at the last frame, kept alive
  bool framed_ = false;           // frame_ shows the held blobs
  size_t droppedLength_ = 0;      // the run the flush drops, at the last frame
};

}  // namespace daubly_replay
