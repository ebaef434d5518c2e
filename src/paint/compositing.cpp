// Drawing blobs into the output port, and dropping the finished ones.
#include <cstdint>

#include "src/graphics/vexil_port.h"
#include "src/paint/paint_layer.h"

namespace {

void DrawBlob(const Quor_T_NMT::PortRef& port, const PaintBlob& blob) {
  Vexil::SetColorServer(port, blob.paint);
  Vexil::SetAlpha(port, blob.color.w);
  Vexil::NewPath(port);
  Vexil::MoveTo(port, blob.vertices[0].x, blob.vertices[0].y);
  for (int32_t i = 1; i < blob.vertexCount; ++i) {
    const Vec4& v = blob.vertices[static_cast<std::size_t>(i)];
    Vexil::LineTo(port, v.x, v.y);
  }
  Vexil::ClosePath(port);
  Vexil::Fill(port);  // raises the library error on failure
}

}  // namespace

void PaintLayer::Composite(const Quor_T_NMT::PortRef& port, uint32_t start, uint32_t step,
                           int32_t maxCount) {
  // A step of 0 would visit the same blob for ever: it draws nothing.
  if (step == 0) return;
  // 64-bit index: start + k × step never wraps around to earlier blobs.
  uint64_t index = start;
  int32_t drawn = 0;
  while (index < blobs.items_.size()) {
    const BlobList::Handle& blob = blobs.items_[static_cast<std::size_t>(index)];
    if (!(flushing && blob.Life() > 0)) {
      DrawBlob(port, blob.Get());
      ++drawn;
      if (drawn >= maxCount) return;
    }
    index += step;
  }
}

void PaintLayer::PruneFinished(int32_t maxCount) {
  std::vector<BlobList::Handle>& items = blobs.items_;
  std::size_t first = 0;
  while (first < items.size() && items[first].Life() > 0) ++first;
  if (first == items.size()) return;
  std::size_t end = first;
  int32_t run = 0;
  while (end < items.size() && items[end].Life() <= 0 && run < maxCount) {
    ++end;
    ++run;
  }
  if (run > 0) blobsChanged_ = blobsLeft_ = NewBlobMark();
  blobs.Erase(first, end);
  finishedCount -= run;
}
