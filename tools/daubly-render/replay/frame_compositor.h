// The end of a document, drawn onto a copy of the image instead of into it.
//
// At the end a reader flushes the live layer (draws its finished blobs,
// drops the first run of them) and then draws everything left. The
// compositor does the same drawing on a bitmap of its own, which first
// receives a copy of the image: the flush's drawing as it is, and the last
// drawing around the run that the flush would have dropped, so the layer
// keeps every blob.
//
// Most of a frame's work would be the finished blobs that wait in the layer
// for the reader's next flush (a text document lets up to 10000 gather).
// They never change again and the flush draws them first, so the compositor
// keeps a second bitmap: the image with the layer's leading run of finished
// blobs drawn, grown from frame to frame by the blobs that have finished
// since. It holds a copy of the blob list, so that those blobs stay alive
// and the next frame can tell by their addresses that the run still leads
// the live layer; a flush of the image drops it from the layer's front,
// and the bitmap then starts again from the image.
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
