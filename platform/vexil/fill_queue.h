// Fills drawn by worker threads while the caller goes on, so that the pixels
// come out as if each had been drawn at once, in the order asked for.
//
// Queued fills are taken in batches of one image's fills and drawn band by
// band: a band of the image's rows, small enough to stay in cache, gets every
// fill of the batch that reaches it, in order, before the next band is
// started. A pixel sees the same fills in the same order as one Fill after
// another, so the bytes are the same; the bands are shared among the threads
// (at most 4 on one batch while other images have fills, all of them for an
// image alone in the queue, unless set otherwise). Fills of different images
// touch different pixels, so batches of different images are drawn at the
// same time, each by threads of its own (up to the machine's cores, at most
// 8 unless set otherwise); an image has one batch drawing at a time, and
// those of the image someone waits for go first.
//
// Whatever can read an image's pixels waits for that image's fills first
// (its base address, a port's image, the port's release, the image's end).
// The threads live from the first deferred fill until nothing is queued at
// such a wait, or until they have been idle a moment.
//
// A fill for which no thread can be made is drawn at once, after the ones
// before it on its image; a helper thread that cannot be made leaves the
// bands to the threads there are. A fill that cannot be queued for want of
// memory is out of memory, as a fill drawn at once would be. A queued fill
// that runs out of memory marks its port; the port's next Fill, or asking the
// port for its image, reports it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vexil/raster/rasterizer.h"

namespace vexil {

struct PortObject;

enum class FillDeferral {
  none,        // every fill drawn at once
  worker,      // drawn by the worker threads (the default)
  untilRead,   // kept until the image is read and drawn then on the reading thread
};

// Each after drawing every fill queued so far.
void SetFillDeferral(FillDeferral mode);
// Threads that draw queued fills, 1 to 64, as many on one image's batch; 0
// for the default: the number in DAUBLY_FILL_THREADS if set, else the
// machine's cores, at most 8 in all and 4 on one batch while another image
// has fills queued or drawing.
void SetFillThreads(int32_t threads);

// Room for a process that draws many images at once, for itself (a tool,
// not the host's plug-in): the default number of threads in all and on one
// image's batch (each still at most the machine's cores, or what
// DAUBLY_FILL_THREADS asks for), and the fills queued at most; 0 keeps a
// default (8 threads, 4 on one batch while another image has fills and all
// of them for an image alone, 8192 fills); threads on one batch set here
// hold for every batch. After drawing every fill queued so far.
struct FillCapacity {
  int32_t threads = 0;
  int32_t threadsOnOneImage = 0;
  std::size_t queuedFills = 0;
};
void SetFillCapacity(const FillCapacity& capacity);

// For the same process: the threads made from now on run this many steps
// of priority below the thread that makes them (nice values, where the
// system keeps one for each thread; nothing elsewhere), 0 to 19, so that
// the threads that queue the fills are not kept from the processors by the
// ones that draw them. After drawing every fill queued so far.
void SetFillThreadsBehind(int32_t steps);

// For tests: from now on at most `count` more threads are made (negative:
// no limit); one refused is as one the system cannot make.
void LimitFillThreadsMade(int32_t count);

enum class Deferred {
  queued,
  drawNow,      // deferral off, or no thread for it: the caller fills, after FlushFillsOf
  outOfMemory,  // the fill could not be queued for want of memory
};

// Queues the fill of path through m onto target, the port's image.
Deferred DeferFill(PortObject& port, const Surface& target, const PathData& path, const Affine& m,
                   const float argb[4], float alpha);

// Queues a copy of every pixel of `from` onto `to`, a surface of the same
// shape: made once every fill and copy queued so far onto either is drawn,
// and before any queued onto either later, so that the pixels come out as
// if it had been made at once. A wait for either surface waits for it.
// drawNow: the caller copies, after waiting for the fills of both.
Deferred DeferCopy(const Surface& to, const Surface& from);

// Returns once every fill queued so far onto the image whose first pixel is
// `pixels` is drawn; the fills of other images may still be drawing.
void WaitForFillsOf(const uint8_t* pixels);

// The same, and lets the threads go when no fill at all is left: for an
// image or a port that ends.
void FlushFillsOf(const uint8_t* pixels);

// Draws every queued fill and lets the threads go.
void FlushFills();

}  // namespace vexil
