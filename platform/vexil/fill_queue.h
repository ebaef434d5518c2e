// Fills drawn by a worker thread while the caller goes on, in the order they
// were asked for, so that the pixels come out as if each had been drawn at
// once. Whatever can read an image's pixels waits for the queue first (the
// base address, the port's image, the port's release), and the worker ends
// there: it lives from the first deferred fill to the next such read.
//
// A fill for which no thread can be made is drawn at once, after the ones
// before it; one that cannot be queued for want of memory is out of memory,
// as a fill drawn at once would be. A queued fill that runs out of memory
// marks its port; the port's next Fill, or asking the port for its image,
// reports it.
#pragma once

#include "platform/vexil/raster/rasterizer.h"

namespace vexil {

struct PortObject;

enum class FillDeferral {
  none,        // every fill drawn at once
  worker,      // drawn by the worker thread (the default)
  untilRead,   // kept until the next read and drawn then on the reading thread
};

void SetFillDeferral(FillDeferral mode);

enum class Deferred {
  queued,
  drawNow,      // deferral off, or no thread for it: the caller fills, after FlushFills
  outOfMemory,  // the fill could not be queued for want of memory
};

// Queues the fill of path through m onto the port's image.
Deferred DeferFill(PortObject& port, const Surface& target, const PathData& path, const Affine& m,
                   const float argb[4], float alpha);

// Draws every queued fill and lets the worker go.
void FlushFills();

}  // namespace vexil
